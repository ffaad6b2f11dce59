// cps::Radio against the simulated radio: in process, and over the pseudo-terminal of
// the radio-sim program through the real serial transport.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "control.hpp"
#include "cps/session/radio.hpp"
#include "cps/link/serial_link.hpp"
#include "sim_link.hpp"
#include "sim_radio.hpp"

// POSIX leaves this declaration to the program; it is passed on so that the simulator inherits the
// test's environment.
extern char** environ;

namespace {

using namespace std::chrono_literals;
using cps::Bytes;
using cps::ErrorKind;

// A radio-sim process: its pseudo-terminal path and its control lines.
class SimProcess {
 public:
  // Starts the simulator with pipes on its standard input and output, then takes its first output
  // line as the terminal path. If it exits or stays silent, path_ is empty, which
  // RejectsUnknownOptions relies on.
  explicit SimProcess(std::vector<std::string> args = {}) {
    int toChild[2];
    int fromChild[2];
    // Close-on-exec keeps the original pipe ends out of the simulator; the copies that dup2 makes
    // on its standard input and output do not carry the flag and stay open.
    if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe2 failed";
      return;
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    args.insert(args.begin(), RADIO_SIM_BINARY);
    // The pointers lead into the strings of args, so args must not change between here and the
    // spawn.
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int spawned = ::posix_spawn(&pid_, RADIO_SIM_BINARY, &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    // The child's ends were closed in this process just above; with a copy of the write end left
    // here, out_ would never report that the simulator has exited.
    in_ = toChild[1];
    out_ = fromChild[0];
    if (spawned != 0) {
      // The pid is unspecified after a failed spawn, so it is reset to keep the destructor from
      // signalling an unrelated process.
      pid_ = -1;
      ADD_FAILURE() << "cannot start " << RADIO_SIM_BINARY;
      return;
    }
    path_ = readLine().value_or("");
  }

  ~SimProcess() {
    // The guard matters because kill with -1 would signal every process the user is allowed to
    // reach.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    ::close(in_);
    ::close(out_);
  }

  const std::string& path() const { return path_; }

  // Sends one command and takes the next output line as its answer, so each command must produce
  // exactly one line. Failures come back as texts that cannot be mistaken for "ok".
  std::string control(const std::string& line) {
    std::string text = line + "\n";
    if (::write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return "write failed";
    return readLine().value_or("no answer");
  }

  // The exit status after SIGTERM.
  int terminate() {
    ::kill(pid_, SIGTERM);
    // Clearing pid_ keeps the destructor from signalling or waiting again. The result is the raw
    // wait status, which callers decode; a simulator that exited earlier still yields its own
    // code, because it remains until waited for.
    int status = 0;
    ::waitpid(std::exchange(pid_, -1), &status, 0);
    return status;
  }

 private:
  // Returns one line without its newline, or nothing after about five seconds or at the end of the
  // output.
  std::optional<std::string> readLine() {
    auto until = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < until) {
      // Buffered text is used before polling. If a chunk holds "ok\nok 01\n", this call returns
      // "ok" and the next one "ok 01" without touching the pipe.
      if (auto end = pending_.find('\n'); end != std::string::npos) {
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        return line;
      }
      pollfd p{out_, POLLIN, 0};
      // Short polls bring the loop back to its time check, so a silent simulator cannot hold the
      // test.
      if (::poll(&p, 1, 100) <= 0) continue;
      char chunk[256];
      ssize_t n = ::read(out_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      pending_.append(chunk, static_cast<std::size_t>(n));
    }
    return std::nullopt;
  }

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string path_;
  std::string pending_;
};

// Where the session's radio lives; both speak the same control lines.
class Target {
 public:
  // Virtual because the fixture destroys its target through a pointer to this base.
  virtual ~Target() = default;
  virtual cps::Result<std::shared_ptr<cps::Link>> connect() = 0;
  virtual std::string control(const std::string& line) = 0;
};

class InProcessTarget : public Target {
 public:
  cps::Result<std::shared_ptr<cps::Link>> connect() override {
    return radiosim::SimLink::plugInto(radio_, {.expireIdleReadsAtOnce = true});
  }
  std::string control(const std::string& line) override { return radiosim::runControl(*radio_, line); }

 private:
  // Shared by the link and the control lines, so a fault armed through control acts on the same
  // radio the session talks to.
  std::shared_ptr<radiosim::SimRadio> radio_ = std::make_shared<radiosim::SimRadio>();
};

class ProgramTarget : public Target {
 public:
  explicit ProgramTarget(std::vector<std::string> args = {}) : process_(std::move(args)) {}
  ~ProgramTarget() override {
    // Runs before the members are destroyed, so the port is closed while the simulator is still
    // alive. close_ is empty if connect never succeeded.
    if (close_) close_();
  }
  cps::Result<std::shared_ptr<cps::Link>> connect() override {
    CPS_ASSIGN_OR_RETURN(auto&& opened, cps::OpenSerial(process_.path()));
    close_ = opened.close;
    return opened.link;
  }
  std::string control(const std::string& line) override { return process_.control(line); }
  SimProcess& process() { return process_; }

 private:
  SimProcess process_;
  std::function<cps::Result<void>()> close_;
};

enum class Over { InProcess, Program };

class SessionSim : public ::testing::TestWithParam<Over> {
 protected:
  // Connects and opens the session before each test, so the handshake already shows as 1 in the
  // simulator's stats when the test body starts.
  void SetUp() override {
    if (GetParam() == Over::InProcess) {
      target = std::make_unique<InProcessTarget>();
    } else {
      target = std::make_unique<ProgramTarget>();
    }
    auto link = target->connect();
    ASSERT_TRUE(link) << link.error().text();
    auto opened = cps::Radio::OpenRadio(*link);
    ASSERT_TRUE(opened) << opened.error().text();
    radio = *opened;
  }

  // The ASSERT leaves only this helper; a fault that could not be armed marks the test as failed
  // without stopping it.
  void arm(const std::string& line) { ASSERT_EQ(target->control(line), "ok") << line; }
  // Called after a fault to show that the session is still in step with the radio.
  void expectReadWorks(std::uint32_t address = 0x100) {
    auto block = radio->ReadBlock(address, 16);
    EXPECT_TRUE(block) << block.error().text();
  }

  std::unique_ptr<Target> target;
  // Declared after target and therefore destroyed first, so the fixture gives up its session
  // before the transport underneath goes away.
  std::shared_ptr<cps::Radio> radio;
};

TEST_P(SessionSim, HandshakeThenBlocksRoundTrip) {
  EXPECT_EQ(radio->version(), "8.01.49");
  EXPECT_TRUE(radio->access().CanWrite);
  EXPECT_TRUE(radio->access().Authenticated);
  Bytes data = {0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50};
  ASSERT_TRUE(radio->WriteBlock(0x2000, data));
  EXPECT_EQ(radio->ReadBlock(0x2000, 16).value(), data);
  // Asks the simulator directly, so the check does not depend on the ReadBlock path it is meant to
  // confirm.
  EXPECT_EQ(target->control("get 0x2000 16"), "ok 4142434445464748494A4B4C4D4E4F50");
  EXPECT_EQ(target->control("written"), "ok 0x002000:16");
  // The block ends just below 0x1FF000, and memory that was never written reads as 0xFF.
  EXPECT_EQ(radio->ReadBlock(0x1FEF80, 128).value(), Bytes(128, 0xFF));
}

TEST_P(SessionSim, DroppedReplyTimesOutAndTheSessionGoesOn) {
  arm("drop 1");
  auto lost = radio->ReadBlock(0x100, 16);
  ASSERT_FALSE(lost);
  EXPECT_TRUE(lost.error().is(ErrorKind::Deadline)) << lost.error().text();
  EXPECT_TRUE(lost.error().text().starts_with("等待 0x02C4：")) << lost.error().text();
  expectReadWorks();
}

TEST_P(SessionSim, DamagedFrameFailsOnlyItsExchange) {
  struct Case {
    const char* fault;
    const char* message;
  } cases[] = {{"corrupt-crc", "回复帧 CRC 不符"}, {"wrong-trailer", "回复帧尾部不符"}};
  for (const Case& c : cases) {
    arm(c.fault);
    auto damaged = radio->ReadBlock(0x100, 16);
    ASSERT_FALSE(damaged) << c.fault;
    EXPECT_TRUE(damaged.error().is(ErrorKind::Frame)) << damaged.error().text();
    // The text names the awaited reply first and then the cause, so the two kinds of damage stay
    // distinguishable although both are Frame errors.
    EXPECT_EQ(damaged.error().text(), std::string("等待 0x02C4：") + c.message);
    expectReadWorks();
  }
}

TEST_P(SessionSim, NoiseAndForeignFramesBeforeTheReplyAreSkipped) {
  for (const char* fault : {"garbage", "other-id"}) {
    arm(fault);
    expectReadWorks();
  }
  // Both faults are armed before a single exchange, so the write has to get past both to find its
  // acknowledgement.
  arm("garbage");
  arm("other-id");
  ASSERT_TRUE(radio->WriteBlock(0x3000, Bytes{1, 2, 3}));
}

TEST_P(SessionSim, LateReplyIsRefusedByTheAddressCheck) {
  expectReadWorks(0x100);
  arm("late-reply");
  // The three reads use different addresses, so a reply meant for another request cannot match by
  // chance.
  auto late = radio->ReadBlock(0x200, 16);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().text(), "读取 0x000200 应答地址或长度不符");
  expectReadWorks(0x300);
}

TEST_P(SessionSim, LockedZerosAndStuckWritesLookLikeSuccess) {
  ASSERT_TRUE(radio->WriteBlock(0x4000, Bytes(8, 0x11)));
  arm("locked-zeros");
  EXPECT_EQ(radio->ReadBlock(0x4000, 8).value(), Bytes(8, 0));
  // Address 0x4004 lies inside the block 0x4000 to 0x4007, and the final read shows that the whole
  // block keeps 0x11. It also shows that the zeros were only in the reply, so an acknowledged
  // write proves nothing until it is read back.
  arm("stuck 0x4004");
  ASSERT_TRUE(radio->WriteBlock(0x4000, Bytes(8, 0x22))) << "acknowledged";
  EXPECT_EQ(radio->ReadBlock(0x4000, 8).value(), Bytes(8, 0x11)) << "but not stored";
}

TEST_P(SessionSim, ProtectedRangeGetsNoAnswer) {
  auto refused = radio->writeRawBlock(0x17004, Bytes{0, 0, 0, 0});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is(ErrorKind::Deadline)) << refused.error().text();
  // A bare "ok" lists no ranges, so nothing was stored.
  EXPECT_EQ(target->control("written"), "ok");
  expectReadWorks();
}

TEST_P(SessionSim, DeadLinkEndsTheSessionWithoutHanging) {
  // One more reply gets through, which is why the first read succeeds and the second meets the
  // dead link.
  arm("die 1");
  expectReadWorks();
  auto start = std::chrono::steady_clock::now();
  auto dead = radio->ReadBlock(0x100, 16);
  ASSERT_FALSE(dead);
  EXPECT_TRUE(dead.error().is(ErrorKind::EndOfStream)) << dead.error().text();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << "the end of the stream is not a timeout";
  EXPECT_FALSE(radio->ReadBlock(0x100, 16));
}

TEST_P(SessionSim, UnplugDuringTheSessionEndsTheStream) {
  arm("unplug");
  auto dead = radio->ReadBlock(0x100, 16);
  ASSERT_FALSE(dead);
  // Only a timeout is ruled out; which other error appears is left open.
  EXPECT_FALSE(dead.error().is(ErrorKind::Deadline)) << dead.error().text();
}

TEST_P(SessionSim, RebootEndsTheRadiosSession) {
  ASSERT_TRUE(radio->Reboot());
  auto afterReboot = radio->ReadBlock(0x100, 16);
  ASSERT_FALSE(afterReboot);
  EXPECT_TRUE(afterReboot.error().is(ErrorKind::Deadline));
  // One handshake, the one from SetUp, shows that the refused read did not make the session
  // reconnect on its own.
  EXPECT_EQ(target->control("stats"), "ok handshakes=1 reads=1 writes=0 reboots=1 refused=1 malformed=0");
}

// Runs each SessionSim test once per transport; the lambda puts the transport's name into the test
// name in place of an index.
INSTANTIATE_TEST_SUITE_P(Transports, SessionSim, ::testing::Values(Over::InProcess, Over::Program),
                         [](const auto& info) { return info.param == Over::InProcess ? "InProcess" : "Program"; });

TEST(RadioSimProgram, FlagsSetTheHandshakeAndFaults) {
  // Uses both option forms, a value after an equals sign and a value as the next argument.
  ProgramTarget target({"--version", "8.02.20", "--start-lock=1", "--params-version", "2", "--garbage"});
  auto link = target.connect();
  ASSERT_TRUE(link) << link.error().text();
  auto radio = cps::Radio::OpenRadio(*link);
  ASSERT_TRUE(radio) << radio.error().text();
  EXPECT_EQ((*radio)->version(), "8.02.20");
  EXPECT_EQ((*radio)->startLockFlag(), 1);
  EXPECT_EQ((*radio)->paramsVersion(), 2);
  EXPECT_EQ((*radio)->access().PasswordValid, 0);
  EXPECT_TRUE((*radio)->ReadBlock(0, 128)) << "garbage before every reply";
}

TEST(RadioSimProgram, LockedRadioIsNotAskedForBlocks) {
  ProgramTarget target({"--password-valid", "1"});
  auto link = target.connect();
  ASSERT_TRUE(link);
  auto radio = cps::Radio::OpenRadio(*link);
  ASSERT_TRUE(radio) << radio.error().text();
  EXPECT_TRUE((*radio)->AuthenticationRequired());
  EXPECT_FALSE((*radio)->access().CanWrite);
  auto read = (*radio)->ReadBlock(0, 16);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().code(), "auth_required");
  // Zero reads and zero refusals show that the session rejected the block request itself and sent
  // nothing to the radio.
  EXPECT_EQ(target.control("stats"), "ok handshakes=1 reads=0 writes=0 reboots=0 refused=0 malformed=0");
}

TEST(RadioSimProgram, TerminationDropsTheLine) {
  ProgramTarget target;
  auto link = target.connect();
  ASSERT_TRUE(link);
  auto radio = cps::Radio::OpenRadio(*link);
  ASSERT_TRUE(radio);
  int status = target.process().terminate();
  // A normal exit with 0 means the simulator handles SIGTERM; the signal's default action would
  // make WIFEXITED false.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  auto read = (*radio)->ReadBlock(0, 16);
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().is(ErrorKind::EndOfStream)) << read.error().text();
}

TEST(RadioSimProgram, RejectsUnknownOptions) {
  SimProcess process({"--no-such-option"});
  // No terminal path was printed, so the wait for the first line ended empty.
  EXPECT_EQ(process.path(), "");
  int status = process.terminate();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
}

}  // namespace
