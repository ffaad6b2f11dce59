// Authentication and credential changes through the program over --stdio, against the
// radio-sim program's pseudo-terminal; what the radio stores is read with its control
// commands.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "sim_credentials.hpp"
#include "stdio_client.hpp"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing_support::CpsProgram;
using testing_support::hexOf;
using testing_support::RadioSim;
using Json = nlohmann::ordered_json;

// Runs connecting, authenticating and credential changes through the program and checks them from
// three sides: its replies, the radio memory read by simulator control commands, and its events
// and log. Each test starts its own simulator and program. A session has to be connected before it
// can authenticate, and connected again after a rejected password or a credential change, because
// both end it. A malformed answer to an authentication leaves the session connected but locked.
class AuthStdioTest : public testing_support::StdioProgramTest {
 protected:
  Json connect(CpsProgram& program, RadioSim& sim) {
    return program.call("connectRadio", {{"port", sim.ptyPath()}})["status"];
  }
};

// The expected key comes from the simulator's own derivation and is put in the hex form that its
// "get" answer uses, so the two compare as text.
std::string keyHex(std::string_view password) {
  auto key = radiosim::programmingKeyFor(password).value();
  return hexOf({key.begin(), key.end()});
}

TEST_F(AuthStdioTest, PasswordsAreProvenChangedAndProvenAgainAfterReconnecting) {
  RadioSim sim({"--programming-password", "Old pass", "--startup-password", "111111"});
  ASSERT_EQ(sim.control("get 0x18000 16"), "ok " + keyHex("Old pass"));
  {
    CpsProgram program(cacheDir);
    Json status = connect(program, sim);
    EXPECT_EQ(status["passwordValid"], 1);
    EXPECT_EQ(status["authenticated"], false);

    // Two spaces inside the password make it a different one: inner spaces count.
    Json rejected = program.callError("authenticate", {{"password", "Old  pass"}});
    EXPECT_EQ(rejected["code"], "auth_rejected");
    EXPECT_FALSE(program.call("status")["connected"]) << "a rejected password closes the session";

    connect(program, sim);
    // An ideographic space before and a tab after are accepted, so space around the password is
    // trimmed.
    Json accepted = program.call("authenticate", {{"password", "\u3000Old pass\t"}});
    EXPECT_EQ(accepted["authenticated"], true);
    EXPECT_EQ(accepted["status"]["canWrite"], true);

    Json startup = program.call("changeStartupPassword", {{"password", "246810"}});
    EXPECT_EQ(startup["result"]["kind"], "startup");
    EXPECT_FALSE(startup["status"]["connected"]);
    // 246810 is 0x0003C41A, stored low byte first as 1A C4 03 00.
    EXPECT_EQ(sim.control("get 0x17000 4"), "ok 1AC40300");  // 246810 little-endian

    // The startup change succeeded and still closed the session, so the next change needs a new
    // one.
    connect(program, sim);
    Json changed =
        program.call("changeProgrammingPassword",
                     {{"currentPassword", "Old pass"}, {"newPassword", "新密码"}, {"confirmPassword", "新密码"}});
    EXPECT_EQ(changed["result"]["changed"], true);
    EXPECT_EQ(sim.control("get 0x18000 16"), "ok " + keyHex("新密码"));

    connect(program, sim);
    EXPECT_EQ(program.callError("authenticate", {{"password", "Old pass"}})["code"], "auth_rejected");
    // The rejection just above closed the session again.
    connect(program, sim);
    EXPECT_EQ(program.call("authenticate", {{"password", "新密码"}})["authenticated"], true);
    EXPECT_EQ(program.call("readRegion", {{"id", "power_option"}})["blocks"], 1);

    // dump() leaves non-ASCII text unescaped, so the new password would match here if an event
    // carried it.
    for (const Json& event : program.events()) {
      EXPECT_THAT(event.dump(), Not(HasSubstr("Old pass")));
      EXPECT_THAT(event.dump(), Not(HasSubstr("新密码")));
    }
  }
  // Read after the inner block has destroyed the program object.
  std::string log = testing_support::readFile(cacheDir / "talvex-cps" / "logs" / "startup.log");
  EXPECT_THAT(log, Not(HasSubstr("Old pass")));
  EXPECT_THAT(log, Not(HasSubstr("新密码")));
}

TEST_F(AuthStdioTest, AFailedReadBackWarnsAndClosesTheSession) {
  RadioSim sim({"--corrupt-credential-writes=1"});
  CpsProgram program(cacheDir);
  connect(program, sim);
  // The altered write shows only when the program reads the credential back.
  Json error = program.callError("changeStartupPassword", {{"password", "135790"}});
  EXPECT_EQ(error["code"], "credential_verify_failed");
  EXPECT_EQ(error["message"],
            "凭据写入后回读不一致；结果未知，请断开并重新连接后检查。设备可能已被修改，请重新连接核对");
  Json status = program.call("status");
  EXPECT_FALSE(status["connected"]);
  EXPECT_EQ(status["lastError"], error["message"]);
}

TEST_F(AuthStdioTest, AMalformedResultKeepsTheSessionLocked) {
  RadioSim sim({"--programming-password", "pw", "--malformed-auth=1"});
  CpsProgram program(cacheDir);
  connect(program, sim);
  // Unlike a rejection, an answer of the wrong length proves nothing about the password, so the
  // connection stays.
  Json error = program.callError("authenticate", {{"password", "pw"}});
  EXPECT_EQ(error["code"], "operation_failed");
  EXPECT_EQ(error["message"], "编程密码认证应答长度异常 12 B");
  Json status = program.call("status");
  EXPECT_TRUE(status["connected"]);
  EXPECT_FALSE(status["authenticated"]);
  EXPECT_FALSE(status["canWrite"]);
  EXPECT_EQ(program.call("authenticate", {{"password", "pw"}})["authenticated"], true) << "a new attempt is the user's";
}

}  // namespace
