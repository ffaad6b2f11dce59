// The verbs with a person at a terminal and without one: the progress bar, the
// question before a write, the password, and what scripts read (--json, --help,
// --version, exit statuses).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include "cli_process.hpp"
#include "stdio_client.hpp"

namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using testing_support::CliProcess;
using testing_support::CliResult;
using testing_support::CliTerminal;
using testing_support::RadioSim;
using testing_support::runCli;
using Json = nlohmann::ordered_json;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// Where the region that the verbs call "messages" starts in the radio's memory, for reading and
// setting it directly in the simulator.
constexpr std::uint32_t kMessagesAddress = 0x2E000;
// The whole region, 0x4000 bytes, so it ends at 0x31FFF.
constexpr std::size_t kMessagesBytes = 16384;

// Fixture for the same verbs with and without a terminal. Prompts and the progress bar need a
// CliProcess started with CliTerminal::Pty; cli covers the runs without one.
class CliTerminalTest : public testing_support::StdioProgramTest {
 protected:
  // The verb has no terminal here, which the tests for plain progress lines and for refused writes
  // rely on.
  CliResult cli(const std::vector<std::string>& args) { return runCli(args, cacheDir); }

  // A file with the messages region's bytes, its first byte changed; the bytes.
  Bytes changedMessages(RadioSim& sim) {
    // Taken straight from the simulator and not through a verb, so the expected bytes do not
    // depend on the program under test. The radio itself is left unchanged.
    Bytes bytes = sim.bytes(kMessagesAddress, kMessagesBytes);
    bytes[0] ^= 0xFF;
    testing_support::writeBytes(file("messages.bin"), bytes);
    return bytes;
  }
};

TEST_F(CliTerminalTest, ProgressIsABarRedrawnInPlaceOnATerminalAndPlainLinesInAPipe) {
  RadioSim sim({"--demo"});
  {
    // The clock also covers the program's start and end, so the measured time is never shorter
    // than the time spent drawing and the limit below stays on the generous side.
    const auto start = std::chrono::steady_clock::now();
    CliProcess onTerminal({"backup", "--port", sim.ptyPath(), "-o", file("a.json").string()}, cacheDir, CliTerminal::Pty);
    CliResult shown = onTerminal.finish();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_THAT(shown.err, HasSubstr("\r"));
    // ESC [ K erases to the end of the line, so a shorter state leaves no rest of a longer one
    // behind. It also marks a redraw for the count below.
    EXPECT_THAT(shown.err, HasSubstr("\x1b[K"));
    EXPECT_THAT(shown.err, HasSubstr("done [########################] 4302/4302 块"));
    EXPECT_THAT(shown.err, ContainsRegex("[a-z]+ \\[#*-*\\] [0-9]+/4302 块  [0-9.]+ (B|KiB|MiB)/s  剩余 [0-9]+:[0-9][0-9]"))
        << "stage, blocks, bytes per second and time left";
    EXPECT_THAT(shown.err, Not(HasSubstr("\nregions 0/4302"))) << "no plain lines on a terminal";
    // 4302 progress events; the bar is drawn at most 10 times a second, plus the first
    // and the last state of each of the two commands (connect, backup).
    std::size_t redraws = 0;
    // Counts the erase sequences, one for each redraw. The search goes on one character after the
    // last match, so no match is counted twice.
    for (auto at = shown.err.find("\x1b[K"); at != std::string::npos; at = shown.err.find("\x1b[K", at + 1)) ++redraws;
    // A run of 1.25 s, for example, may redraw 12 + 4 = 16 times; the fraction is cut off.
    EXPECT_LE(redraws, static_cast<std::size_t>(seconds * 10) + 4) << "in " << seconds << " s";
  }
  // The same verb without a terminal must not emit control sequences, since its output may end up
  // in a log or a script.
  CliResult piped = cli({"backup", "--port", sim.ptyPath(), "-o", file("b.json").string()});
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_THAT(piped.err, Not(HasSubstr("\x1b[K")));
  EXPECT_THAT(piped.err, Not(HasSubstr("\r")));
  EXPECT_THAT(piped.err, HasSubstr("regions 0/4302 读取VFO 与频段窗口\n"));
  EXPECT_THAT(piped.err, HasSubstr("done 4302/4302 备份读取完成\n"));
}

struct AnswerCase {
  // Includes the newline that ends the answer, so "\n" alone is a person just pressing Enter.
  const char* typed;
  int status;
  // Selects which bytes the radio must hold afterwards: the changed ones or those from before.
  bool written;
};

TEST_F(CliTerminalTest, AWriteShowsItsPreviewAndWritesOnlyWhenTheTerminalAnswersYes) {
  RadioSim sim({"--demo"});
  const Bytes before = sim.bytes(kMessagesAddress, kMessagesBytes);
  const Bytes changed = changedMessages(sim);
  // Just y in either case counts as yes. Enter alone takes the default N, and "yes please" is
  // refused although it begins with y.
  const AnswerCase cases[] = {{"Y\n", 0, true}, {"n\n", 2, false}, {"\n", 2, false}, {"yes please\n", 2, false}, {"y\n", 0, true}};
  for (const AnswerCase& c : cases) {
    CliProcess write({"region", "write", "--port", sim.ptyPath(), "messages", file("messages.bin").string()}, cacheDir,
                     CliTerminal::Pty);
    // The answer is typed only after the question has appeared, so it cannot be taken for anything
    // earlier.
    ASSERT_TRUE(write.awaitError("写入电台？[y/N] ")) << c.typed;
    write.type(c.typed);
    CliResult answered = write.finish();
    EXPECT_EQ(answered.status, c.status) << c.typed << answered.err;
    // changedMessages flips a single byte, so the preview must count one region, one byte and one
    // 128-byte block.
    EXPECT_THAT(answered.err, HasSubstr("本次事务共 1 个区域、1 B 差异。")) << c.typed;
    EXPECT_THAT(answered.err, HasSubstr("预置短消息：1 B，1 个 128 B 块")) << c.typed;
    EXPECT_EQ(sim.bytes(kMessagesAddress, kMessagesBytes), c.written ? changed : before) << c.typed;
    // Puts the old bytes back, so that the next case again finds a difference of one byte and can
    // compare with the same snapshot.
    if (c.written) sim.setBytes(kMessagesAddress, testing_support::hexOf(before));
  }
}

TEST_F(CliTerminalTest, CtrlCAtTheQuestionWritesNothingAndExits130) {
  RadioSim sim({"--demo"});
  const Bytes before = sim.bytes(kMessagesAddress, kMessagesBytes);
  // Just the file is needed here; the returned bytes are ignored because the radio must keep its
  // old ones.
  changedMessages(sim);
  CliProcess write({"region", "write", "--port", sim.ptyPath(), "messages", file("messages.bin").string()}, cacheDir,
                   CliTerminal::Pty);
  ASSERT_TRUE(write.awaitError("写入电台？[y/N] "));
  write.signal(SIGINT);
  CliResult stopped = write.finish();
  // Ctrl+C gives 130, whereas answering no gives 2, so a script can tell the two apart.
  EXPECT_EQ(stopped.status, 130) << stopped.err;
  EXPECT_THAT(stopped.err, HasSubstr("已取消（Ctrl+C）"));
  EXPECT_EQ(sim.bytes(kMessagesAddress, kMessagesBytes), before);
}

TEST_F(CliTerminalTest, WithoutATerminalOnlyYesLetsAWriteThrough) {
  RadioSim sim({"--demo"});
  const Bytes before = sim.bytes(kMessagesAddress, kMessagesBytes);
  const Bytes changed = changedMessages(sim);
  // With nobody to ask, the verb still shows its preview and then refuses, instead of waiting for
  // an answer or assuming one.
  CliResult refused = cli({"region", "write", "--port", sim.ptyPath(), "messages", file("messages.bin").string()});
  EXPECT_EQ(refused.status, 2);
  EXPECT_THAT(refused.err, HasSubstr("本次事务共 1 个区域、1 B 差异。"));
  EXPECT_THAT(refused.err, HasSubstr("未写入：没有终端可以确认，请加 --yes 确认写入"));
  EXPECT_EQ(sim.bytes(kMessagesAddress, kMessagesBytes), before);

  // The refused run changed nothing, so the same file still differs by one byte and --yes has
  // something to write.
  CliResult confirmed = cli({"region", "write", "--port", sim.ptyPath(), "messages", file("messages.bin").string(), "--yes"});
  EXPECT_EQ(confirmed.status, 0) << confirmed.err;
  EXPECT_EQ(sim.bytes(kMessagesAddress, kMessagesBytes), changed);
}

TEST_F(CliTerminalTest, APasswordTypedAtTheTerminalIsNotShown) {
  RadioSim sim({"--programming-password", "Secret pw"});
  CliProcess info({"info", "--port", sim.ptyPath()}, cacheDir, CliTerminal::Pty);
  // Typing waits for the prompt, because a terminal that is still echoing would show the text and
  // fail the last check.
  ASSERT_TRUE(info.awaitError("编程密码："));
  info.type("Secret pw\n");
  CliResult proven = info.finish();
  EXPECT_EQ(proven.status, 0) << proven.err;
  EXPECT_THAT(proven.out, HasSubstr("编程密码：已设置，已认证"));
  EXPECT_THAT(proven.err, Not(HasSubstr("Secret pw")));
}

struct PasswordCase {
  const char* name;
  std::string fileText;  // empty: no --password-file
  int status;
  const char* shown;
};

TEST_F(CliTerminalTest, APasswordComesFromItsFileOrTheTerminalAndNeverFromTheCommandLine) {
  RadioSim sim({"--programming-password", "Secret pw"});
  // The second password differs from the right one only in the case of two letters, so the
  // comparison has to be case-sensitive.
  const PasswordCase cases[] = {
      {"the right password", "Secret pw\n", 0, "编程密码：已设置，已认证"},
      {"a wrong password", "Secret PW\n", 1, ""},
      {"no terminal and no file", "", 2, "电台需要编程密码：请在终端中运行，或用 --password-file 给出密码文件"},
  };
  for (const PasswordCase& c : cases) {
    std::vector<std::string> args{"info", "--port", sim.ptyPath()};
    if (!c.fileText.empty()) {
      testing_support::writeBytes(file("password"), c.fileText);
      // The option is added just for cases that have a file; the remaining case must run into the
      // missing terminal.
      args.insert(args.end(), {"--password-file", file("password").string()});
    }
    CliResult result = cli(args);
    EXPECT_EQ(result.status, c.status) << c.name << ": " << result.err;
    // The two streams are joined so that one column can hold the text wherever the verb prints it.
    EXPECT_THAT(result.out + result.err, HasSubstr(c.shown)) << c.name;
  }
  // Even the right password is refused as an argument, with status 2 as for other wrong command
  // lines.
  EXPECT_EQ(cli({"info", "--port", sim.ptyPath(), "--password", "Secret pw"}).status, 2) << "no such option";
}

struct JsonCase {
  const char* name;
  std::vector<std::string> args;  // "PORT" stands for the simulator's port
  int status;
  // A JSON pointer, for example /device/name for the member "name" inside "device".
  const char* pointer;  // a member the document has
  // Held as JSON so that the type counts too: the number 1 does not equal the string "1".
  Json value;
};

TEST_F(CliTerminalTest, JsonPrintsOneDocumentOnStandardOutputForSuccessAndFailure) {
  RadioSim sim({"--demo"});
  const JsonCase cases[] = {
      {"info", {"info", "--port", "PORT", "--json"}, 0, "/status/version", "8.01.49"},
      {"info offline-less name", {"info", "--port", "PORT", "--json", "--quiet"}, 0, "/device/name", "TALVEX DEMO"},
      {"a failure", {"info", "--port", "/dev/talvex-missing", "--json"}, 1, "/exitStatus", 1},
      {"a refusal", {"region", "write", "--port", "PORT", "messages", "MESSAGES", "--json"}, 2, "/error/code", "usage"},
  };
  // Writes the file that MESSAGES names, so the refusal case fails for want of a confirmation and
  // not of a file.
  changedMessages(sim);
  const std::map<std::string, std::string> values{{"PORT", sim.ptyPath()}, {"MESSAGES", file("messages.bin").string()}};
  for (const JsonCase& c : cases) {
    CliResult result = cli(testing_support::filledIn(c.args, values));
    EXPECT_EQ(result.status, c.status) << c.name << ": " << result.err;
    // With exceptions off, bad text gives a discarded value, and the test can show the output. The
    // whole output must be one document, as anything but white space after it makes the parse
    // fail.
    const Json document = Json::parse(result.out, nullptr, false);
    ASSERT_FALSE(document.is_discarded()) << c.name << ": " << result.out;
    // A missing member yields null, which differs from the expected values, so it fails the case
    // instead of throwing.
    EXPECT_EQ(document.value(Json::json_pointer(c.pointer), Json()), c.value) << c.name << ": " << result.out;
  }
}

TEST_F(CliTerminalTest, QuietPrintsOnlyErrors) {
  RadioSim sim({"--demo"});
  CliResult quiet = cli({"backup", "--port", sim.ptyPath(), "-o", file("q.json").string(), "--quiet"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, "");
  // A failure must still be reported under --quiet, with the program's name in front.
  CliResult failed = cli({"info", "--port", "/dev/talvex-missing", "--quiet"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_THAT(failed.err, HasSubstr("talvex-cps: 打开 /dev/talvex-missing："));
}

TEST_F(CliTerminalTest, AWarningTheCommandLogsIsShownUnlessQuiet) {
  RadioSim sim({"--demo"});
  // Two hex digits make a byte, so 128 digits cover 64 bytes, exactly the first record. The mark
  // that the channel is in use lies elsewhere and stays, and this mismatch brings up the warning.
  sim.setBytes(0, std::string(128, 'F'));  // channel 1 in use, its record blank
  const std::vector<std::string> exportCsv{"channels", "export", "--port", sim.ptyPath(), "--layout", "common",
                                           file("c.csv").string()};
  CliResult shown = cli(exportCsv);
  // A channel left out is a warning and not a failure, so the status stays 0.
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_THAT(shown.err, HasSubstr("注意：未导出 CH001："));
  // The arguments are copied so that --quiet is the one difference between the two runs.
  std::vector<std::string> quietly = exportCsv;
  quietly.push_back("--quiet");
  CliResult quiet = cli(quietly);
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
}

TEST_F(CliTerminalTest, EveryVerbHasItsHelpAndTheProgramItsVersion) {
  // The empty entry at the end stands for the program itself, run with --help alone.
  const std::vector<std::vector<std::string>> verbs = {
      {"ports"}, {"info"}, {"backup"}, {"restore"}, {"channels", "export"}, {"channels", "import"},
      {"region", "read"}, {"region", "write"}, {"dat", "export"}, {"dat", "open"}, {"picture", "write"},
      {"picture", "read"}, {"firmware", "flash"}, {"demo"}, {}};
  for (const auto& verb : verbs) {
    std::vector<std::string> args = verb;
    args.push_back("--help");
    CliResult help = cli(args);
    // Builds the expected usage line word by word, for example "Usage: talvex-cps channels export"
    // for a verb of two words.
    std::string usage = "Usage: talvex-cps";
    for (const std::string& word : verb) usage += " " + word;
    EXPECT_EQ(help.status, 0) << usage;
    EXPECT_THAT(help.out, HasSubstr(usage)) << help.out;
  }
  CliResult version = cli({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_THAT(version.out, StartsWith("talvex-cps "));
  // Exactly one newline means the version is a single line, which a script can read whole.
  EXPECT_EQ(std::ranges::count(version.out, '\n'), 1) << version.out;
  // The two modes exclude each other, and asking for both is refused like other wrong command
  // lines.
  EXPECT_EQ(cli({"--stdio", "--browser"}).status, 2);
}

TEST_F(CliTerminalTest, TheDemoRadioServesItsPortUntilCtrlC) {
  // This verb keeps running, so it is held as a process while a second one connects to it.
  CliProcess demo({"demo"}, cacheDir);
  auto path = demo.awaitOutputLine();
  // Must stop the test when no line came, because the path is dereferenced next.
  ASSERT_TRUE(path) << "the demo printed its port";
  CliResult info = cli({"info", "--port", *path});
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_THAT(info.out, HasSubstr("name：TALVEX DEMO"));
  demo.signal(SIGINT);
  // For the demo Ctrl+C is the normal way to end, so it exits with 0 and not 130.
  EXPECT_EQ(demo.finish().status, 0);
}

}  // namespace
