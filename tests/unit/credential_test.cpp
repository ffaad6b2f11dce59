// Authentication and credential changes against the in-process simulated radio: the
// session's flags after every outcome, what is (not) sent, and the bridge commands.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cps/session/radio.hpp"
#include "sim_credentials.hpp"
#include "sim_link.hpp"
#include "sim_radio.hpp"
#include "ui/commands/bindings.hpp"
#include "ui/core/app.hpp"

namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using cps::Bytes;
using cps::Radio;
using radiosim::Fault;
using radiosim::SimRadio;
using ui::Json;

constexpr std::string_view kModifiedWarning = "。设备可能已被修改，请重新连接核对";
constexpr std::uint32_t kStartupAddress = 0x17000;
constexpr std::uint32_t kKeyAddress = 0x18000;

radiosim::ProgrammingKey keyOf(std::string_view password) { return radiosim::programmingKeyFor(password).value(); }

// A key of all 0xFF bytes is how the tests represent a radio without a programming password: it is
// loaded for such a radio and expected again after a password has been cleared.
radiosim::ProgrammingKey noKey() {
  radiosim::ProgrammingKey key;
  key.fill(0xFF);
  return key;
}

// Without a password the key is left as SimRadio's constructor set it. The options decide what the
// radio reports in the handshake, so a case can make the reported password state differ from the
// stored key.
std::shared_ptr<SimRadio> simulatedRadio(std::optional<std::string_view> password, radiosim::Options options = {}) {
  auto sim = std::make_shared<SimRadio>(std::move(options));
  if (password) sim->setProgrammingKey(keyOf(*password));
  return sim;
}

// A fresh handshake with the radio, as a reconnect makes.
std::shared_ptr<Radio> connect(const std::shared_ptr<SimRadio>& sim) {
  auto radio = Radio::OpenRadio(radiosim::SimLink::plugInto(sim, {.expireIdleReadsAtOnce = true}));
  // It throws because gtest's ASSERT macros work only in functions returning void. The exception
  // makes gtest fail the test instead of going on without a session.
  if (!radio) throw std::runtime_error(radio.error().text());
  // Clearing the counters here removes the handshake's traffic, so tests can expect exact numbers,
  // including zero, for the operation under test.
  sim->resetStats();
  return *radio;
}

// The error itself must be of the Coded kind, since nothing is unwrapped here. ASSERT_EQ returns
// only from this helper, so the calling test continues after a mismatch, with the failure
// recorded.
void expectCoded(const cps::Error& error, std::string_view code, std::string_view message, bool modified = false) {
  ASSERT_EQ(error.kind(), cps::ErrorKind::Coded) << error.text();
  EXPECT_EQ(error.code(), code);
  EXPECT_EQ(error.text(), message);
  EXPECT_EQ(error.mayHaveModifiedDevice(), modified);
}

struct Flags {
  std::uint8_t passwordValid;
  bool authenticated;
  bool canWrite;
  bool operator==(const Flags&) const = default;
};

Flags flagsOf(const Radio& radio) {
  const cps::Access access = radio.access();
  return {access.PasswordValid, access.Authenticated, access.CanWrite};
}

// gtest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of Flags.
// The cast to int is needed because a uint8_t would be streamed as a character.
void PrintTo(const Flags& f, std::ostream* os) {
  *os << "{passwordValid " << int(f.passwordValid) << ", authenticated " << f.authenticated << ", canWrite "
      << f.canWrite << "}";
}

// ---- the session's flags after each outcome ----

struct OutcomeCase {
  const char* name;
  std::optional<std::string_view> stored;
  // Runs after the handshake, so faults and request counts apply to the action alone.
  std::function<void(SimRadio&)> arm;
  std::function<cps::Result<void>(Radio&)> act;
  const char* code;  // nullptr: success; "": an error without a code
  bool modified;
  Flags after;
};

cps::Result<void> changeStartup(Radio& radio) {
  auto changed = radio.ChangeStartupPassword("123456", false);
  if (!changed) return cps::fail(changed.error());
  return {};
}

// Captures by value, because the returned function is kept in a static table long after the
// parameters are gone. The new password also serves as its own confirmation, so these actions
// cannot fail on a mismatch.
std::function<cps::Result<void>(Radio&)> changeProgramming(std::string current, std::string next) {
  return [=](Radio& radio) -> cps::Result<void> {
    auto changed = radio.ChangeProgrammingPassword(current, next, next);
    if (!changed) return cps::fail(changed.error());
    return {};
  };
}

std::function<cps::Result<void>(Radio&)> authenticateWith(std::string password) {
  return [=](Radio& radio) { return radio.Authenticate(password); };
}

void nothing(SimRadio&) {}

// The last triple of each row is passwordValid, authenticated and canWrite. Every success ends
// with both rights granted and every failure with neither. passwordValid follows what the radio is
// expected to hold: setting the first password turns 0 into 1, even when its proof fails after the
// write, clearing turns 1 into 0, and start-up password changes leave it alone.
const OutcomeCase kOutcomes[] = {
    {"AuthenticationAccepted", "pw", nothing, authenticateWith("pw"), nullptr, false, {1, true, true}},
    {"AuthenticationRejected", "pw", nothing, authenticateWith("px"), "auth_rejected", false, {1, false, false}},
    {"MalformedAuthenticationReply", "pw", [](SimRadio& s) { s.inject(Fault::MalformedAuthResult); },
     authenticateWith("pw"), "", false, {1, false, false}},
    {"ProgrammingPasswordSet", std::nullopt, nothing, changeProgramming("", "pw"), nullptr, false, {1, true, true}},
    {"ProgrammingPasswordReplaced", "old", nothing, changeProgramming("old", "new"), nullptr, false, {1, true, true}},
    {"ProgrammingPasswordCleared", "pw", nothing, changeProgramming("pw", ""), nullptr, false, {0, true, true}},
    {"StartupPasswordChanged", std::nullopt, nothing, changeStartup, nullptr, false, {0, true, true}},
    {"StartupPasswordChangedBehindAProgrammingPassword", "pw", nothing,
     [](Radio& r) { return r.Authenticate("pw") ? changeStartup(r) : cps::fail(cps::Error::plain("locked")); },
     nullptr, false, {1, true, true}},
    {"StartupReadBackDiffers", std::nullopt, [](SimRadio& s) { s.inject(Fault::CorruptCredentialWrite); },
     changeStartup, "credential_verify_failed", true, {0, false, false}},
    {"ProgrammingReadBackDiffers", "pw", [](SimRadio& s) { s.inject(Fault::CorruptCredentialWrite); },
     changeProgramming("pw", "new"), "credential_verify_failed", true, {1, false, false}},
    // probe, current bytes, write; the link dies before the read-back ...
    {"ReadBackFails", std::nullopt, [](SimRadio& s) { s.dieAfter(3); }, changeStartup, "credential_verify_failed", true,
     {0, false, false}},
    // ... or before the probe is read again.
    {"ProbeRecheckFails", std::nullopt, [](SimRadio& s) { s.dieAfter(4); }, changeStartup, "credential_verify_failed",
     true, {0, false, false}},
    {"ProbeChangedDuringTheWrite", std::nullopt, [](SimRadio& s) { s.mirrorWrites(kStartupAddress, 0x11000); },
     changeStartup, "access_changed", true, {0, false, false}},
    {"NewPasswordFailsToAuthenticateAfterTheWrite", std::nullopt,
     [](SimRadio& s) { s.inject(Fault::MalformedAuthResult); }, changeProgramming("", "pw"), "credential_verify_failed",
     true, {1, false, false}},
    {"NewPasswordRejectedAfterTheWrite", std::nullopt, [](SimRadio& s) { s.inject(Fault::RejectAuthentication); },
     changeProgramming("", "new"), "auth_rejected", true, {1, false, false}},
    // The write's answer never comes: the radio may have stored it all the same.
    {"CredentialWriteUnanswered", std::nullopt, [](SimRadio& s) { s.inject(Fault::RejectCredentialWrite); },
     changeStartup, "credential_verify_failed", true, {0, false, false}},
};

void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.name; }

class SessionOutcome : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(SessionOutcome, LeavesTheFlagsOfTheTable) {
  const OutcomeCase& c = GetParam();
  auto sim = simulatedRadio(c.stored);
  auto radio = connect(sim);
  // Arming has to wait until the handshake is over: dieAfter counts requests, so earlier arming
  // would use them up before the action starts.
  c.arm(*sim);

  auto result = c.act(*radio);
  if (c.code == nullptr) {
    EXPECT_TRUE(result) << result.error().text();
  } else {
    ASSERT_FALSE(result);
    // A plain error gives no Coded error here, which the next two lines treat as an empty code and
    // no modification mark. The malformed authentication reply is the row that relies on it.
    const cps::Error* coded = result.error().find(cps::ErrorKind::Coded);
    EXPECT_EQ(coded ? coded->code() : "", c.code) << result.error().text();
    EXPECT_EQ(coded != nullptr && coded->mayHaveModifiedDevice(), c.modified) << result.error().text();
  }
  EXPECT_EQ(flagsOf(*radio), c.after);
}

INSTANTIATE_TEST_SUITE_P(Outcomes, SessionOutcome, ::testing::ValuesIn(kOutcomes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SessionOutcomeDetail, VerifiedChangesReachTheRadioAndItsNextSession) {
  auto sim = simulatedRadio(std::nullopt);
  auto radio = connect(sim);
  auto set = radio->ChangeProgrammingPassword("", "n3w-pass", "n3w-pass");
  ASSERT_TRUE(set) << set.error().text();
  EXPECT_EQ(sim->programmingKey(), keyOf("n3w-pass"));
  EXPECT_EQ(sim->stats().authentications, 1u) << "only the new password is proven";

  radio = connect(sim);
  EXPECT_EQ(radio->access().PasswordValid, 1);
  EXPECT_FALSE(radio->ReadBlock(0x11000, 16));
  ASSERT_TRUE(radio->Authenticate("n3w-pass"));
  auto cleared = radio->ChangeProgrammingPassword("n3w-pass", "", "");
  ASSERT_TRUE(cleared) << cleared.error().text();
  EXPECT_TRUE(cleared->disabled);
  EXPECT_EQ(sim->programmingKey(), noKey());
  EXPECT_EQ(connect(sim)->access().PasswordValid, 0);
}

// The faults hit successive stages of one operation: reading a probe, reading the current bytes,
// writing, reading back and reading the probe again. dieAfter(3) lets the write through and loses
// the read-back. mirrorWrites copies the stored password over the probe area, so the read-back
// matches but the probe does not. Each error must carry the modification mark, because the write
// had already gone out.
TEST(SessionOutcomeDetail, ErrorsAfterTheWriteSayWhatFailed) {
  struct Case {
    std::function<void(SimRadio&)> arm;
    const char* code;
    const char* message;
  } cases[] = {
      {[](SimRadio& s) { s.inject(Fault::CorruptCredentialWrite); }, "credential_verify_failed",
       "凭据写入后回读不一致；结果未知，请断开并重新连接后检查"},
      {[](SimRadio& s) { s.dieAfter(3); }, "credential_verify_failed", "凭据写入后读取失败；设备可能需要重新连接后核对"},
      {[](SimRadio& s) { s.mirrorWrites(kStartupAddress, 0x11000); }, "access_changed",
       "读取访问探针在操作期间发生变化；ACK 与回读不能证明写入成功"},
  };
  for (const Case& c : cases) {
    auto sim = simulatedRadio(std::nullopt);
    auto radio = connect(sim);
    c.arm(*sim);
    auto changed = radio->ChangeStartupPassword("654321", false);
    ASSERT_FALSE(changed);
    expectCoded(changed.error(), c.code, c.message, true);
  }

  auto sim = simulatedRadio(std::nullopt);
  auto radio = connect(sim);
  // One more request is answered than with dieAfter(3), so the read-back succeeds and the second
  // probe read fails. The text then comes from the link's read error, so it is only searched for a
  // fragment.
  sim->dieAfter(4);
  auto changed = radio->ChangeStartupPassword("654321", false);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().code(), "credential_verify_failed");
  EXPECT_THAT(changed.error().text(), HasSubstr("EOF")) << "the probe's read error, marked";
}

// ---- what is and is not sent ----

TEST(CredentialGuards, NothingIsSentWhileThePasswordStateIsUnknown) {
  // 2 is neither of the two known states, 0 for no password and 1 for a password. Each entry point
  // refuses it with the same code but its own message, and does so before the probe read.
  auto sim = simulatedRadio(std::nullopt, {.PasswordValid = 2});
  auto radio = connect(sim);
  auto authenticated = radio->Authenticate("pw");
  ASSERT_FALSE(authenticated);
  expectCoded(authenticated.error(), "unknown_access_state", "设备返回未知的密码访问状态 0x02；不会发送认证请求");
  auto programming = radio->ChangeProgrammingPassword("pw", "new", "new");
  ASSERT_FALSE(programming);
  expectCoded(programming.error(), "unknown_access_state", "设备返回未知的密码访问状态 0x02；未发送密码修改");
  auto startup = radio->ChangeStartupPassword("123456", false);
  ASSERT_FALSE(startup);
  expectCoded(startup.error(), "unknown_access_state", "设备返回未知的密码访问状态 0x02；不会发送猜测密码");

  radiosim::Stats stats = sim->stats();
  EXPECT_EQ(stats.reads + stats.writes + stats.authentications, 0u);
}

// A locked radio answers reads with zeros, so a zero block might be real data or a closed gate.
// The change therefore needs an area with non-zero data before it writes. Two setups deny it one:
// a fault that zeroes the reads, and memory that is zero in the five probe areas.
TEST(CredentialGuards, WithoutANonZeroProbeNothingIsWritten) {
  struct Case {
    const char* name;
    std::function<void(SimRadio&)> arm;
  } cases[] = {
      {"locked-looking reads", [](SimRadio& s) { s.inject(Fault::ZeroReads, radiosim::kAlways); }},
      {"zeros in every probe area",
       [](SimRadio& s) {
         for (std::uint32_t address : {0x11000u, 0x13000u, 0x19000u, 0x20000u, 0x000000u}) {
           ASSERT_TRUE(s.poke(address, Bytes(128, 0)));
         }
       }},
  };
  for (const Case& c : cases) {
    auto sim = simulatedRadio(std::nullopt);
    // The fault is armed before the handshake here, and connect clears the counters afterwards, so
    // the five reads below are one for each probe area.
    c.arm(*sim);
    auto radio = connect(sim);
    auto changed = radio->ChangeStartupPassword("123456", false);
    ASSERT_FALSE(changed) << c.name;
    expectCoded(changed.error(), "ambiguous_read_access",
                "无法区分未锁定内存与被门控的零数据；没有可用的非零读取探针，未开始写入");
    EXPECT_EQ(sim->stats().reads, 5u) << c.name;
    EXPECT_TRUE(sim->writeLog().empty()) << c.name;
  }

  // The first non-zero area is enough.
  auto sim = simulatedRadio(std::nullopt);
  // Only 0x20000 and 0x000000 are left to provide a non-zero probe, so the search has to go on
  // past three zero areas.
  for (std::uint32_t address : {0x11000u, 0x13000u, 0x19000u}) ASSERT_TRUE(sim->poke(address, Bytes(128, 0)));
  auto radio = connect(sim);
  EXPECT_TRUE(radio->ChangeStartupPassword("123456", false));
  EXPECT_EQ(sim->startupPassword(), 123456u);
}

TEST(CredentialGuards, SurroundingWhiteSpaceAuthenticatesLikeTheBarePassword) {
  auto sim = simulatedRadio("Secret 1");
  for (std::string typed :
       {"Secret 1", " Secret 1", "Secret 1\t", "\u3000Secret 1\u3000", " \t\u3000Secret 1 \u3000\n"}) {
    // A new session for each spelling, since an already authenticated one would prove nothing.
    auto radio = connect(sim);
    auto authenticated = radio->Authenticate(typed);
    EXPECT_TRUE(authenticated) << typed << ": " << authenticated.error().text();
    EXPECT_TRUE(radio->access().Authenticated);
  }
  EXPECT_FALSE(connect(sim)->Authenticate("Secret  1")) << "inner white space counts";
}

TEST(CredentialGuards, ATooLongPasswordIsRefusedBeforeAnythingIsSent) {
  const std::string tooLong(33, 'a');
  auto sim = simulatedRadio("pw");
  auto radio = connect(sim);
  auto authenticated = radio->Authenticate(tooLong);
  ASSERT_FALSE(authenticated);
  EXPECT_EQ(authenticated.error().text(), "CPS 编程密码去除首尾空白后不得超过 32 B UTF-8");

  // The rows also fix the order of the checks. An invalid UTF-8 confirmation is reported as an
  // invalid password and not as a mismatch, so validation comes before comparison. A current
  // password that is too long gets a prefix naming the field. All rows share one session, which
  // must come out with the same flags as after the handshake.
  struct Case {
    std::string current, next, confirmation;
    const char* code;
    const char* message;
  } cases[] = {
      {"pw", tooLong, tooLong, "invalid_password", "CPS 编程密码去除首尾空白后不得超过 32 B UTF-8"},
      {"pw", "ok", "\xFF", "invalid_password", "CPS 编程密码不是有效 UTF-8"},
      {tooLong, "ok", "ok", "invalid_password", "当前编程密码：CPS 编程密码去除首尾空白后不得超过 32 B UTF-8"},
      {"pw", "new", "New", "password_confirmation_mismatch", "新编程密码与确认输入不一致"},
  };
  for (const Case& c : cases) {
    auto changed = radio->ChangeProgrammingPassword(c.current, c.next, c.confirmation);
    ASSERT_FALSE(changed) << c.message;
    expectCoded(changed.error(), c.code, c.message);
  }
  radiosim::Stats stats = sim->stats();
  EXPECT_EQ(stats.reads + stats.writes + stats.authentications, 0u);
  EXPECT_EQ(flagsOf(*radio), (Flags{1, false, false}));
}

// A wrong current password costs exactly one request. The new key is written only after the
// current one has been accepted, so the radio must still hold the key of pw.
TEST(CredentialGuards, ARejectedCurrentPasswordIsNotRetriedAndWritesNothing) {
  auto sim = simulatedRadio("pw");
  auto radio = connect(sim);
  auto changed = radio->ChangeProgrammingPassword("px", "new", "new");
  ASSERT_FALSE(changed);
  expectCoded(changed.error(), "auth_rejected", "设备拒绝了当前编程密码；未自动重试，请重新连接后再输入");
  EXPECT_EQ(sim->stats().authentications, 1u);
  EXPECT_TRUE(sim->writeLog().empty());
  EXPECT_EQ(sim->programmingKey(), keyOf("pw"));
}

// The radio reports no password, so the current one is neither sent nor checked. The padded new
// password equals its confirmation because both are trimmed before they are compared.
TEST(CredentialGuards, WithoutAProgrammingPasswordTheCurrentOneIsNotAuthenticated) {
  auto sim = simulatedRadio(std::nullopt);
  auto radio = connect(sim);
  auto changed = radio->ChangeProgrammingPassword("anything at all", " pw ", "pw");
  ASSERT_TRUE(changed) << changed.error().text();
  EXPECT_EQ(sim->stats().authentications, 1u) << "the new password's proof only";
  EXPECT_EQ(sim->programmingKey(), keyOf("pw"));
}

TEST(CredentialGuards, SessionsThatCannotHoldCredentialsAreRefused) {
  auto offline = Radio::OpenOffline(Bytes(cps::kWindowSize, 0xFF));
  struct Case {
    std::shared_ptr<Radio> radio;
    std::function<cps::Result<void>(Radio&)> act;
    const char* code;
    const char* message;
  };
  // sim belongs to the old-version session, so the counts at the end are about that radio. For
  // this version, authentication and the programming password change report unknown_device,
  // whereas the start-up change stops at the missing write permission with read_only.
  auto sim = simulatedRadio(std::nullopt, {.Version = "8.03.01"});
  auto oldVersion = connect(sim);
  auto locked = connect(simulatedRadio(std::nullopt, {.StartLockFlag = 1}));
  const Case cases[] = {
      {offline, authenticateWith("pw"), "offline_project", "离线 DAT 工程没有设备编程密码"},
      {offline, changeStartup, "offline_project", "离线 DAT 工程没有设备开机密码存储"},
      {offline, changeProgramming("", "pw"), "offline_project", "离线 DAT 工程没有设备编程密码存储"},
      {oldVersion, authenticateWith("pw"), "unknown_device", "编程密码认证适用于 8.01.xx 和 8.02.xx 应用协议"},
      {oldVersion, changeProgramming("", "pw"), "unknown_device", "修改编程密码适用于 8.01.xx 和 8.02.xx 应用协议"},
      {oldVersion, changeStartup, "read_only", "认证成功且应用版本允许写入后才能修改凭据"},
      {locked, changeStartup, "startup_password_locked",
       "电台报告开机密码保护。请在电台上完成开机解锁，再重新连接 CPS 修改密码"},
  };
  for (const Case& c : cases) {
    auto result = c.act(*c.radio);
    ASSERT_FALSE(result) << c.message;
    expectCoded(result.error(), c.code, c.message);
  }
  EXPECT_TRUE(sim->writeLog().empty());
  EXPECT_EQ(sim->stats().reads, 0u);
}

TEST(CredentialGuards, AuthenticationWithoutAPasswordSendsNothing) {
  auto sim = simulatedRadio(std::nullopt);
  auto radio = connect(sim);
  // Even after faultCredentialSession, a radio without a password needs no exchange: Authenticate
  // grants both rights from the reported state alone and ignores its argument.
  radio->faultCredentialSession();
  ASSERT_TRUE(radio->Authenticate("ignored"));
  EXPECT_EQ(flagsOf(*radio), (Flags{0, true, true}));
  EXPECT_EQ(sim->stats().authentications, 0u);
}

// ---- the start-up password's value ----

TEST(StartupPassword, SixAsciiDigitsOrDisable) {
  // Six digits are stored as a number, so 012345 becomes 12345 and 000000 is the valid password 0.
  // The disabled state is 0xFFFFFFFF, which no six digits can produce, and with disable set the
  // text is ignored even when it is abc. Length is checked first and in bytes: the six full-width
  // digits take 18 bytes and get the length message, while 12345a passes that check and fails on
  // its last character.
  struct Case {
    std::string text;
    bool disable;
    std::optional<std::uint32_t> stored;  // nothing: refused
    const char* message;
  } cases[] = {
      {"012345", false, 12345, nullptr},
      {"999999", false, 999999, nullptr},
      {"000000", false, 0, nullptr},
      {"abc", true, 0xFFFFFFFF, nullptr},
      {"", true, 0xFFFFFFFF, nullptr},
      {"12345", false, std::nullopt, "开机密码请输入 6 位数字"},
      {"1234567", false, std::nullopt, "开机密码请输入 6 位数字"},
      {"１２３４５６", false, std::nullopt, "开机密码请输入 6 位数字"},
      {"12345a", false, std::nullopt, "开机数字密码只能包含 ASCII 数字 0–9"},
      {"-12345", false, std::nullopt, "开机数字密码只能包含 ASCII 数字 0–9"},
  };
  for (const Case& c : cases) {
    auto sim = simulatedRadio(std::nullopt);
    // None of the table's values equals 424242, so each accepted row has something to change and
    // must really write.
    sim->setStartupPassword(424242);
    auto radio = connect(sim);
    auto changed = radio->ChangeStartupPassword(c.text, c.disable);
    if (c.stored) {
      ASSERT_TRUE(changed) << c.text << ": " << changed.error().text();
      EXPECT_EQ(sim->startupPassword(), *c.stored) << c.text;
      EXPECT_EQ(changed->kind, "startup");
      EXPECT_EQ(changed->disabled, c.disable);
      EXPECT_TRUE(changed->verified && changed->changed && changed->reconnectRequired);
    } else {
      ASSERT_FALSE(changed) << c.text;
      expectCoded(changed.error(), "invalid_startup_password", c.message);
      EXPECT_EQ(sim->stats().reads, 0u) << c.text;
    }
  }
}

// When the wanted value is already stored, the result is verified but not changed, and no write
// goes out. The second half does the same for the programming key: pw with and without a trailing
// space gives one key, so only the session's flags change, through the authentication.
TEST(StartupPassword, TheCurrentValueIsNotWrittenAgain) {
  auto sim = simulatedRadio(std::nullopt);
  sim->setStartupPassword(123456);
  auto radio = connect(sim);
  auto changed = radio->ChangeStartupPassword("123456", false);
  ASSERT_TRUE(changed);
  EXPECT_TRUE(changed->verified);
  EXPECT_FALSE(changed->changed);
  EXPECT_TRUE(sim->writeLog().empty());

  auto sameKey = simulatedRadio("pw");
  radio = connect(sameKey);
  auto programming = radio->ChangeProgrammingPassword("pw", "pw ", "pw");
  ASSERT_TRUE(programming) << programming.error().text();
  EXPECT_FALSE(programming->changed);
  EXPECT_TRUE(sameKey->writeLog().empty());
  EXPECT_EQ(flagsOf(*radio), (Flags{1, true, true}));
}

// In the row NewPasswordFailsToAuthenticateAfterTheWrite the same fault gives a coded error with
// the modification mark. Here the wanted key was already in place, so the plain error passes
// through. passwordValid still moves from 0 to 1, with no rights granted.
TEST(StartupPassword, AFailedProofOfAnUnwrittenKeyIsNotMarked) {
  // The radio reports no password but holds the key already: nothing is written, and
  // the new password's proof fails.
  auto sim = simulatedRadio("pw", {.PasswordValid = 0});
  auto radio = connect(sim);
  sim->inject(Fault::MalformedAuthResult);
  auto changed = radio->ChangeProgrammingPassword("", "pw", "pw");
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().text(), "编程密码认证应答长度异常 12 B");
  EXPECT_FALSE(changed.error().is(cps::ErrorKind::Coded));
  EXPECT_TRUE(sim->writeLog().empty());
  EXPECT_EQ(flagsOf(*radio), (Flags{1, false, false}));
}

// ---- the bridge commands ----

class NoPorts : public cps::PortEnumerator {
 public:
  std::vector<cps::SerialPort> list() override { return {}; }
};

// Drives the simulated radio through the command table, with the port list, the serial port and
// the event sink replaced. Members are initialised in declaration order: app must precede
// commands, which is built from it, and both exist before the constructor body configures app. The
// event sink and the readers of events share eventsMu.
class CredentialCommandTest : public ::testing::Test {
 protected:
  CredentialCommandTest() {
    app.configure([&](ui::Dependencies& uses) { uses.portEnumerator = std::make_shared<NoPorts>(); });
    app.configure([&](ui::Dependencies& uses) {
      // Every port name leads to a new link into the same simulator, so its stored credentials
      // survive a reconnect. The close function has nothing to release.
      uses.openSerial = [this](std::string_view) -> cps::Result<cps::OpenedSerial> {
        return cps::OpenedSerial{radiosim::SimLink::plugInto(sim, {.expireIdleReadsAtOnce = true}),
                                 []() -> cps::Result<void> { return {}; }};
      };
    });
    app.configure([&](ui::Dependencies& uses) {
      uses.events = [this](std::string_view event, const Json& payload) -> cps::Result<void> {
        std::lock_guard lock(eventsMu);
        events.emplace_back(std::string(event), payload);
        return {};
      };
    });
  }

  // The options and the key must be set before connectRadio, because the handshake reports the
  // state they create. The key is reset explicitly when there is no password, since a test may
  // call this repeatedly on one simulator. Counters and events are cleared last, so later checks
  // see only what followed the connection.
  void connectTo(std::optional<std::string_view> password, radiosim::Options options = {}) {
    sim->setOptions(std::move(options));
    sim->setProgrammingKey(password ? keyOf(*password) : noKey());
    auto connected = call("connectRadio", {{"port", "/dev/pts/sim"}});
    ASSERT_TRUE(connected) << connected.error().text();
    sim->resetStats();
    std::lock_guard lock(eventsMu);
    events.clear();
  }

  cps::Result<Json> call(const std::string& command, const Json& args = Json::object()) {
    return commands.at(command)(cps::Context::background(), args);
  }

  Json status() { return call("status").value(); }

  std::vector<Json> payloadsOf(std::string_view name) {
    std::lock_guard lock(eventsMu);
    std::vector<Json> out;
    for (const auto& [event, payload] : events) {
      if (event == name) out.push_back(payload);
    }
    return out;
  }

  std::string everythingEmitted() {
    std::lock_guard lock(eventsMu);
    std::string all;
    for (const auto& [event, payload] : events) all += event + payload.dump() + "\n";
    return all;
  }

  std::shared_ptr<SimRadio> sim = std::make_shared<SimRadio>();
  ui::App app{"test"};
  ui::CommandTable commands = ui::Bindings(app);
  std::mutex eventsMu;
  std::vector<std::pair<std::string, Json>> events;
};

TEST_F(CredentialCommandTest, AcceptedAuthenticationKeepsTheSessionAndReportsIt) {
  connectTo("pw");
  EXPECT_FALSE(call("readDeviceInfo")) << "locked before";
  auto result = call("authenticate", {{"password", "\tpw\u3000"}});
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ((*result)["authenticated"], true);
  EXPECT_EQ((*result)["writableNote"], "APP 版本允许写入；凭据区域需在认证页修改");
  EXPECT_EQ((*result)["status"]["authenticated"], true);
  EXPECT_EQ((*result)["status"]["canWrite"], true);
  EXPECT_EQ(payloadsOf("status").size(), 1u);
  EXPECT_EQ(payloadsOf("journal").back()["level"], "success");
  EXPECT_EQ(payloadsOf("journal").back()["message"], "设备编程密码认证成功");
  EXPECT_TRUE(call("readDeviceInfo")) << "reads pass the gate now";
  EXPECT_TRUE(status()["connected"]);
}

// One row drives one command. message is the result's own message on success and the error text on
// failure, where it must also appear as lastError. closed tells whether the command ends the
// connection.
struct CommandCase {
  const char* name;
  std::optional<std::string_view> stored;
  std::function<void(SimRadio&)> arm;
  const char* command;
  Json args;
  const char* code;  // nullptr: success
  const char* message;
  bool closed;
};

// The connection closes after every successful change, even when the value was already stored,
// after a rejected authentication, and after a failure that follows a write. It stays open when
// input is refused, when authentication is still required, or when an authentication reply is
// malformed without a write. Errors that may have changed the radio get a reconnect warning
// appended to their text. An error without a code reaches the caller as operation_failed.
const CommandCase kCommandCases[] = {
    {"Rejected", "pw", nothing, "authenticate", {{"password", "px"}}, "auth_rejected",
     "设备拒绝了当前编程密码；未自动重试，请重新连接后再输入", true},
    {"MalformedReply", "pw", [](SimRadio& s) { s.inject(Fault::MalformedAuthResult); }, "authenticate",
     {{"password", "pw"}}, "operation_failed", "编程密码认证应答长度异常 12 B", false},
    {"TooLongPassword", "pw", nothing, "authenticate", {{"password", std::string(33, 'x')}}, "operation_failed",
     "CPS 编程密码去除首尾空白后不得超过 32 B UTF-8", false},
    {"ProgrammingPasswordSet", std::nullopt, nothing, "changeProgrammingPassword",
     {{"currentPassword", ""}, {"newPassword", "pw"}, {"confirmPassword", "pw"}}, nullptr,
     "编程密码已通过新的正常认证验证。连接已关闭，请重新连接设备后用新密码认证。", true},
    {"ProgrammingPasswordCleared", "pw", nothing, "changeProgrammingPassword",
     {{"currentPassword", "pw"}, {"newPassword", " "}, {"confirmPassword", ""}}, nullptr,
     "编程密码已清除并读回校验。连接已关闭，重新连接后无需认证。", true},
    {"StartupPasswordSet", std::nullopt, nothing, "changeStartupPassword", {{"password", "246810"}}, nullptr,
     "开机数字密码已读回校验。连接已关闭，请重新连接设备后再继续。", true},
    {"StartupPasswordUnchanged", std::nullopt, [](SimRadio& s) { s.setStartupPassword(0xFFFFFFFF); },
     "changeStartupPassword", {{"password", "x"}, {"disable", true}}, nullptr,
     "开机数字密码已读回校验。连接已关闭，请重新连接设备后再继续。", true},
    {"ReadBackDiffers", std::nullopt, [](SimRadio& s) { s.inject(Fault::CorruptCredentialWrite); },
     "changeStartupPassword", {{"password", "246810"}}, "credential_verify_failed",
     "凭据写入后回读不一致；结果未知，请断开并重新连接后检查。设备可能已被修改，请重新连接核对", true},
    {"ProbeChanged", std::nullopt, [](SimRadio& s) { s.mirrorWrites(kKeyAddress, 0x11000); },
     "changeProgrammingPassword", {{"newPassword", "pw"}, {"confirmPassword", "pw"}}, "access_changed",
     "读取访问探针在操作期间发生变化；ACK 与回读不能证明写入成功。设备可能已被修改，请重新连接核对", true},
    {"UnreadableBlockAfterTheWrite", std::nullopt, [](SimRadio& s) { s.dieAfter(3); }, "changeStartupPassword",
     {{"password", "246810"}}, "credential_verify_failed",
     "凭据写入后读取失败；设备可能需要重新连接后核对。设备可能已被修改，请重新连接核对", true},
    {"ProofOfTheNewPasswordFails", std::nullopt, [](SimRadio& s) { s.inject(Fault::MalformedAuthResult); },
     "changeProgrammingPassword", {{"newPassword", "pw"}, {"confirmPassword", "pw"}}, "credential_verify_failed",
     "编程密码认证应答长度异常 12 B。设备可能已被修改，请重新连接核对", true},
    {"NewPasswordRejectedAfterTheWrite", std::nullopt, [](SimRadio& s) { s.inject(Fault::RejectAuthentication); },
     "changeProgrammingPassword", {{"newPassword", "pw"}, {"confirmPassword", "pw"}}, "auth_rejected",
     "设备拒绝了当前编程密码；未自动重试，请重新连接后再输入。设备可能已被修改，请重新连接核对", true},
    {"InvalidStartupPassword", std::nullopt, nothing, "changeStartupPassword", {{"password", "12345"}},
     "invalid_startup_password", "开机密码请输入 6 位数字", false},
    {"UnansweredCredentialWrite", std::nullopt, [](SimRadio& s) { s.inject(Fault::RejectCredentialWrite); },
     "changeStartupPassword", {{"password", "246810"}}, "credential_verify_failed",
     "等待 0x02C6：等待应答超时（i/o timeout）。设备可能已被修改，请重新连接核对", true},
    {"LockedRadio", "pw", nothing, "changeStartupPassword", {{"password", "246810"}}, "auth_required",
     "设备已设置编程密码，请先在“安全与密码”页完成认证", false},
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

// CredentialCommandTest already derives from ::testing::Test, so the parameter comes from
// WithParamInterface; TestWithParam would bring in a second Test base.
class CredentialCommand : public CredentialCommandTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CredentialCommand, ClosesTheSessionWhenTheTableSays) {
  const CommandCase& c = GetParam();
  connectTo(c.stored);
  c.arm(*sim);
  auto result = call(c.command, c.args);
  if (c.code == nullptr) {
    ASSERT_TRUE(result) << result.error().text();
    EXPECT_EQ((*result)["message"], c.message);
    EXPECT_EQ((*result)["reconnectRequired"], true);
    EXPECT_EQ((*result)["status"]["connected"], false);
    EXPECT_EQ((*result)["result"]["verified"], true);
    EXPECT_EQ((*result)["result"]["reconnectRequired"], true);
    EXPECT_EQ(status()["lastError"], "");
  } else {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code(), c.code);
    EXPECT_EQ(result.error().text(), c.message);
    EXPECT_EQ(status()["lastError"], c.message);
  }
  EXPECT_EQ(status()["connected"], !c.closed);
  EXPECT_EQ(payloadsOf("status").size(), c.closed ? 1u : 0u);
  if (c.closed) {
    EXPECT_EQ(payloadsOf("status").back()["connected"], false);
  }
}

INSTANTIATE_TEST_SUITE_P(Commands, CredentialCommand, ::testing::ValuesIn(kCommandCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CredentialCommandTest, ResultsAndJournalLinesNameWhatChanged) {
  // In the second row the new password and its confirmation are absent, which counts as empty and
  // clears the password. In the last one disable takes precedence over the digits given.
  struct Case {
    std::optional<std::string_view> stored;
    const char* command;
    Json args;
    const char* kind;
    bool disabled;
    const char* journal;
  } cases[] = {
      {std::nullopt, "changeProgrammingPassword", {{"newPassword", "pw"}, {"confirmPassword", "pw"}}, "programming",
       false, "设备编程密码已设置或更换并验证；请重新连接设备"},
      {"pw", "changeProgrammingPassword", {{"currentPassword", "pw"}}, "programming", true,
       "设备编程密码已清除并验证；请重新连接设备"},
      {std::nullopt, "changeStartupPassword", {{"password", "135790"}}, "startup", false,
       "开机数字密码已设置并读回校验；请重新连接设备"},
      {std::nullopt, "changeStartupPassword", {{"password", "135790"}, {"disable", true}}, "startup", true,
       "开机数字密码已清除并读回校验；请重新连接设备"},
  };
  for (const Case& c : cases) {
    // The start value differs from 135790 and from the disabled value, so both start-up rows
    // report a real change. It is set again in each round because the simulator is shared.
    sim->setStartupPassword(111111);
    connectTo(c.stored);
    auto result = call(c.command, c.args);
    ASSERT_TRUE(result) << result.error().text();
    Json expected = {{"verified", true},
                     {"changed", true},
                     {"kind", c.kind},
                     {"disabled", c.disabled},
                     {"reconnectRequired", true}};
    EXPECT_EQ((*result)["result"], expected) << c.journal;
    EXPECT_EQ(payloadsOf("journal").back()["level"], "success");
    EXPECT_EQ(payloadsOf("journal").back()["message"], c.journal);
  }
}

TEST_F(CredentialCommandTest, PasswordsAreNeverEmittedOrRecorded) {
  const std::string secret = "Zebra-Quokka-77";
  connectTo(secret);
  EXPECT_FALSE(call("authenticate", {{"password", secret + "x"}}));
  connectTo(secret);
  ASSERT_TRUE(call("authenticate", {{"password", secret}}));
  ASSERT_TRUE(call("changeProgrammingPassword",
                   {{"currentPassword", secret}, {"newPassword", secret + "!"}, {"confirmPassword", secret + "!"}}));
  connectTo(secret + "!");
  EXPECT_FALSE(call("changeProgrammingPassword",
                    {{"currentPassword", secret}, {"newPassword", secret}, {"confirmPassword", secret + "?"}}));
  EXPECT_THAT(everythingEmitted(), Not(HasSubstr(secret)));
  EXPECT_THAT(status().dump(), Not(HasSubstr(secret)));
}

// None of the table's rows needs a connection, as arguments are parsed before the session is
// looked up.
TEST_F(CredentialCommandTest, ArgumentsOfTheWrongTypeAreInvalidArgs) {
  struct Case {
    const char* command;
    Json args;
  } cases[] = {
      {"authenticate", {{"password", 5}}},
      {"authenticate", Json::array()},
      {"changeStartupPassword", {{"password", "123456"}, {"disable", "yes"}}},
      {"changeProgrammingPassword", {{"newPassword", false}}},
  };
  for (const Case& c : cases) {
    auto result = call(c.command, c.args);
    ASSERT_FALSE(result) << c.args.dump();
    EXPECT_EQ(result.error().code(), "invalid_args");
    EXPECT_THAT(result.error().text(), ::testing::StartsWith("请求参数无效："));
  }
  // A null value is accepted as having no arguments, so the command gets as far as the missing
  // connection.
  auto notConnected = call("authenticate", Json());
  ASSERT_FALSE(notConnected);
  EXPECT_EQ(notConnected.error().code(), "not_connected");
}

}  // namespace
