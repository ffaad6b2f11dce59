/*
 * Drives the serial link through a pseudo-terminal: the test sends and receives on the master as
 * the radio would, while the code under test opens the slave by its path. One helper owns the
 * master, and another keeps an extra descriptor on the slave to look at line settings and waiting
 * input from outside the link. Tests that compare with the state before the open must create that
 * observer first. For exclusive access and file modes, a forked child without root's rights tries
 * the open and reports back through a pipe and its exit status.
 */
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cps/core/le_view.hpp"
#include "cps/link/serial_link.hpp"
#include "cps/link/serial_ports.hpp"

namespace {

using namespace std::chrono_literals;
using cps::Bytes;
using cps::Clock;

// Serves as both the user id and the group id in dropRoot.
constexpr uid_t kNobody = 65534;

// A pseudo-terminal pair; the test plays the radio on the master side.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    // O_NOCTTY keeps the pair from becoming the test process's controlling terminal, and O_CLOEXEC
    // keeps the master out of programs the process may start.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128] = {};
    // The slave cannot be opened until grantpt and unlockpt have succeeded, so its name is fetched
    // last. On failure slave_ stays empty and the destructor still closes a master that was
    // opened.
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
        ::ptsname_r(master_, name, sizeof name) != 0) {
      // A constructor cannot use the ASSERT macros, which return from the function, so the failure
      // is recorded and the constructor left by hand.
      ADD_FAILURE() << "pseudo-terminal: " << std::strerror(errno);
      return;
    }
    slave_ = name;
  }
  ~PseudoTerminal() { closeMaster(); }

  const std::string& slave() const { return slave_; }

  void closeMaster() {
    // The member becomes -1 before the close, so the destructor does nothing after a test has hung
    // up by itself and cannot close a number that was reused meanwhile.
    if (master_ >= 0) ::close(std::exchange(master_, -1));
  }

  // A partial write counts as a failure. The ASSERT leaves only send, so the calling test runs on.
  void send(const Bytes& bytes) { ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }

  // Collects up to count bytes. The wait applies to each poll, not to the whole call, and a
  // timeout or hang-up returns what has come so far, so callers notice missing data by comparing
  // the result.
  Bytes receive(std::size_t count, std::chrono::milliseconds wait = 2s) {
    Bytes out;
    while (out.size() < count) {
      pollfd entry{master_, POLLIN, 0};
      if (::poll(&entry, 1, static_cast<int>(wait.count())) != 1) break;
      std::array<std::uint8_t, 256> chunk{};
      // Asks for no more than is still missing, so later bytes stay in the terminal for the next
      // call: with 4 of 10 received, at most 6 are read.
      ssize_t n = ::read(master_, chunk.data(), std::min(chunk.size(), count - out.size()));
      if (n <= 0) break;
      out.insert(out.end(), chunk.begin(), chunk.begin() + n);
    }
    return out;
  }

 private:
  int master_ = -1;
  std::string slave_;
};

// A second descriptor on the slave, opened before the port, through which the test
// sees the terminal's settings without going through the link.
class Observer {
 public:
  explicit Observer(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {
    EXPECT_GE(fd_, 0) << std::strerror(errno);
  }
  ~Observer() { ::close(fd_); }

  termios settings() const {
    termios t{};
    EXPECT_EQ(::tcgetattr(fd_, &t), 0);
    return t;
  }

  bool readable() const {
    // Polling leaves the bytes in the queue. Before the port switches the terminal to raw mode,
    // input counts as readable only once a whole line has arrived.
    pollfd entry{fd_, POLLIN, 0};
    return ::poll(&entry, 1, 2000) == 1;
  }

 private:
  int fd_;
};

// Records a failed open and hands back an empty OpenedSerial, because a function that returns a
// value cannot use ASSERT.
cps::OpenedSerial openPort(const std::string& path) {
  auto opened = cps::OpenSerial(path);
  EXPECT_TRUE(opened.has_value()) << opened.error().text();
  return opened ? std::move(*opened) : cps::OpenedSerial{};
}

// Makes a single Read of at most 64 bytes, which may bring only part of what was sent; callers
// that need more have to loop.
cps::Result<Bytes> readSome(cps::Link& link) {
  std::array<std::uint8_t, 64> buffer{};
  auto n = link.Read(buffer);
  if (!n) return std::unexpected(n.error());
  return Bytes(buffer.begin(), buffer.begin() + *n);
}

struct ChildResult {
  bool opened = false;
  std::string error;
};

// A process that is not root passes without any change. For root the order matters: after setuid
// it would no longer have the right to change its groups.
bool dropRoot() {
  return ::geteuid() != 0 || (::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0);
}

// Opens the port in a child process without root's right to bypass exclusive opens and
// file modes, and reports what happened.
ChildResult openAsOtherUser(const std::string& path) {
  // The child's error text travels through this pipe, and its exit status tells whether the open
  // succeeded.
  int report[2];
  if (::pipe(report) != 0) return {false, "pipe"};
  pid_t child = ::fork();
  if (child < 0) return {false, "fork"};
  if (child == 0) {
    ::close(report[0]);
    // This text is what the parent sees if dropRoot fails, so that case is not mistaken for a
    // refusal by the port.
    std::string text = "cannot drop root";
    bool opened = false;
    if (dropRoot()) {
      auto port = cps::OpenSerial(path);
      opened = port.has_value();
      text = opened ? "" : port.error().text();
    }
    // Exit codes are 0 for opened, 1 for not opened and 2 for a failed report. _exit skips the
    // exit handlers and destructors of the test program copied by fork.
    if (::write(report[1], text.data(), text.size()) < 0) ::_exit(2);
    ::_exit(opened ? 0 : 1);
  }
  ::close(report[1]);
  std::string text;
  std::array<char, 512> chunk{};
  // The loop ends when no write end is left, which is why the parent closed its own copy first.
  // Reading before waitpid keeps the child from blocking on a full pipe.
  for (ssize_t n; (n = ::read(report[0], chunk.data(), chunk.size())) > 0;) text.append(chunk.data(), n);
  ::close(report[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child killed by a signal counts as not opened.
  return {WIFEXITED(status) && WEXITSTATUS(status) == 0, text};
}

class SerialLinkTest : public ::testing::Test {
 protected:
  PseudoTerminal pty;
};

TEST_F(SerialLinkTest, AppliesRadioLineSettingsAndRestoresThemOnClose) {
  Observer observer(pty.slave());
  const termios before = observer.settings();
  // A fresh terminal must start in line mode; otherwise finding the same flags after the close
  // would not show that anything was restored.
  ASSERT_TRUE(before.c_lflag & ICANON);

  auto port = openPort(pty.slave());
  const termios during = observer.settings();
  EXPECT_EQ(::cfgetispeed(&during), B38400);
  EXPECT_EQ(::cfgetospeed(&during), B38400);
  // CS8 is a value of the multi-bit CSIZE field, so the whole field is compared instead of testing
  // for a set bit.
  EXPECT_EQ(during.c_cflag & CSIZE, tcflag_t(CS8));
  EXPECT_EQ(during.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(during.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
  // Each of these flags would disturb binary data: ICRNL turns 0x0D into 0x0A, IXON swallows 0x11
  // and 0x13, and ISTRIP turns 0xFF into 0x7F.
  EXPECT_EQ(during.c_iflag & (IXON | IXOFF | INPCK | ICRNL | ISTRIP), 0u);
  EXPECT_EQ(during.c_oflag & OPOST, 0u);
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(during.c_cc[VSTART], 0x11);
  EXPECT_EQ(during.c_cc[VSTOP], 0x13);

  ASSERT_TRUE(port.close());
  const termios after = observer.settings();
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(std::memcmp(after.c_cc, before.c_cc, sizeof before.c_cc), 0);
}

TEST_F(SerialLinkTest, CarriesEveryByteValueUnchangedBothWays) {
  auto port = openPort(pty.slave());
  // Picked from the values a terminal in line mode treats specially: interrupt, newline, carriage
  // return, flow control, suspend and erase, plus zero and two bytes with the top bit set.
  const Bytes bytes = {0x00, 0x03, 0x0A, 0x0D, 0x11, 0x13, 0x1A, 0x7F, 0x80, 0xFF};

  ASSERT_EQ(port.link->Write(bytes).value_or(0), bytes.size());
  EXPECT_EQ(pty.receive(bytes.size()), bytes);

  pty.send(bytes);
  ASSERT_TRUE(port.link->SetDeadline(Clock::now() + 2s));
  Bytes received;
  // One deadline covers the whole loop, so it ends even if the bytes stop coming halfway.
  while (received.size() < bytes.size()) {
    auto chunk = readSome(*port.link);
    ASSERT_TRUE(chunk) << chunk.error().text();
    received.insert(received.end(), chunk->begin(), chunk->end());
  }
  EXPECT_EQ(received, bytes);
  // An empty buffer must succeed with a count of 0; the fallback of 1 makes an error fail the
  // comparison.
  EXPECT_EQ(port.link->Write({}).value_or(1), 0u);
  EXPECT_EQ(port.link->Read({}).value_or(1), 0u);
}

TEST_F(SerialLinkTest, DiscardsWhatArrivedBeforeTheOpen) {
  Observer observer(pty.slave());
  // The closing newline is needed because the terminal is still in line mode, where the observer
  // sees input only after a complete line.
  pty.send({'s', 't', 'a', 'l', 'e', '\n'});
  // Makes sure the bytes are queued on the slave before the open. If they arrived later, they
  // would rightly be read as fresh data.
  ASSERT_TRUE(observer.readable());

  auto port = openPort(pty.slave());
  ASSERT_TRUE(port.link->SetDeadline(Clock::now() + 100ms));
  auto read = readSome(*port.link);
  ASSERT_FALSE(read) << "read " << read->size() << " stale bytes";
  EXPECT_TRUE(read.error().is(cps::ErrorKind::Deadline));
}

TEST_F(SerialLinkTest, ExpiredDeadlineFailsAtOnceAndTakesNothing) {
  Observer observer(pty.slave());
  auto port = openPort(pty.slave());
  pty.send({1, 2, 3});
  // With data known to be waiting, the Deadline error below cannot come from an empty queue.
  ASSERT_TRUE(observer.readable());

  ASSERT_TRUE(port.link->SetDeadline(Clock::now() - 1ms));
  auto read = readSome(*port.link);
  auto write = port.link->Write(Bytes{9});
  // Gathers both errors so that one loop checks them; a null pointer stands for a call that
  // wrongly succeeded.
  for (const cps::Error* error : {read ? nullptr : &read.error(), write ? nullptr : &write.error()}) {
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->is(cps::ErrorKind::Deadline));
    EXPECT_EQ(error->text(), "等待应答超时（i/o timeout）");
  }

  // Lifting the deadline shows that the failed read left the three bytes in place and that the
  // link still works.
  ASSERT_TRUE(port.link->SetDeadline(cps::kNoDeadline));
  EXPECT_EQ(readSome(*port.link).value_or(Bytes{}), (Bytes{1, 2, 3}));
  EXPECT_TRUE(pty.receive(1, 100ms).empty()) << "the refused write went out";
}

TEST_F(SerialLinkTest, ReadWaitsUntilTheDeadline) {
  auto port = openPort(pty.slave());
  const auto deadline = Clock::now() + 150ms;
  ASSERT_TRUE(port.link->SetDeadline(deadline));
  auto read = readSome(*port.link);
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().is(cps::ErrorKind::Deadline));
  // The lower bound proves that the read did not give up early; the two seconds of slack above
  // allow for a busy machine.
  EXPECT_GE(Clock::now(), deadline);
  EXPECT_LT(Clock::now(), deadline + 2s);
}

TEST_F(SerialLinkTest, ReadWithoutDeadlineWaitsForLateData) {
  auto port = openPort(pty.slave());
  std::thread radio([this] {
    std::this_thread::sleep_for(200ms);
    pty.send({0x55});
  });
  auto read = readSome(*port.link);
  // Joined before the assertions, because leaving the test with a joinable thread would terminate
  // the program.
  radio.join();
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(*read, Bytes{0x55});
}

TEST_F(SerialLinkTest, WriteReturnsShortCountWhenThePeerStopsTakingBytes) {
  auto port = openPort(pty.slave());
  // 4 << 20 is 4194304 bytes, far more than the terminal buffers while nobody reads the master.
  // When the deadline passes, Write reports the shorter count as a success, not an error.
  const Bytes flood(4 << 20, 0xA5);
  ASSERT_TRUE(port.link->SetDeadline(Clock::now() + 200ms));
  auto written = port.link->Write(flood);
  ASSERT_TRUE(written) << written.error().text();
  EXPECT_LT(*written, flood.size());
}

TEST_F(SerialLinkTest, HangUpFailsTheWaitingReadAndShowsAsDisconnected) {
  auto port = openPort(pty.slave());
  EXPECT_FALSE(cps::serialDisconnected(*port.link));

  std::thread radio([this] {
    std::this_thread::sleep_for(100ms);
    pty.closeMaster();
  });
  // No deadline is set, so only the hang-up can end this read.
  auto read = readSome(*port.link);
  radio.join();
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().is(cps::ErrorKind::EndOfStream)) << read.error().text();
  EXPECT_EQ(read.error().text(), "串口 " + pty.slave() + " 已断开");

  EXPECT_TRUE(cps::serialDisconnected(*port.link));
  auto write = port.link->Write(Bytes{1});
  ASSERT_FALSE(write);
  EXPECT_TRUE(write.error().is(cps::ErrorKind::EndOfStream)) << write.error().text();
  // Closing must still succeed although the other side is gone.
  EXPECT_TRUE(port.close());
}

TEST_F(SerialLinkTest, CloseFromAnotherThreadEndsAWaitingRead) {
  auto port = openPort(pty.slave());
  std::thread session([&] {
    auto read = readSome(*port.link);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().text(), "串口 " + pty.slave() + " 已关闭");
  });
  // Gives the session thread time to block in Read, so that the close meets a waiting call.
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(port.close());
  session.join();
}

TEST_F(SerialLinkTest, CloseRunsOnceAndNeverTouchesAReusedDescriptor) {
  auto port = openPort(pty.slave());
  ASSERT_TRUE(port.close());

  // open returns the lowest free number, so this file probably gets one that the port has just
  // released; a second real close would then hit it.
  int reused = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  ASSERT_GE(reused, 0);
  EXPECT_TRUE(port.close());
  EXPECT_NE(::fcntl(reused, F_GETFD), -1) << "second close closed another file";

  const std::string closed = "串口 " + pty.slave() + " 已关闭";
  EXPECT_EQ(readSome(*port.link).error().text(), closed);
  EXPECT_EQ(port.link->Write(Bytes{1}).error().text(), closed);
  EXPECT_TRUE(cps::serialDisconnected(*port.link));
  ::close(reused);
}

TEST_F(SerialLinkTest, RefusesASecondOpenUntilClosed) {
  // Lets the unprivileged child pass the file mode check, so a refusal can come only from the
  // exclusive open.
  ASSERT_EQ(::chmod(pty.slave().c_str(), 0666), 0);
  // While this descriptor exists, port.close() is not the last close of the terminal, so an
  // exclusive mode left set would still block the next open.
  Observer keepsTheTerminalOpen(pty.slave());
  auto port = openPort(pty.slave());

  ChildResult second = openAsOtherUser(pty.slave());
  EXPECT_FALSE(second.opened);
  EXPECT_EQ(second.error, "打开 " + pty.slave() + "：设备正被其他程序占用（Device or resource busy）");

  ASSERT_TRUE(port.close());
  ChildResult afterClose = openAsOtherUser(pty.slave());
  EXPECT_TRUE(afterClose.opened) << afterClose.error;
}

TEST_F(SerialLinkTest, PermissionDeniedNamesTheDialoutGroup) {
  // Mode 0 shuts out the owner too, so the test works whether it is started by root or by an
  // ordinary user.
  ASSERT_EQ(::chmod(pty.slave().c_str(), 0), 0);
  ChildResult opened = openAsOtherUser(pty.slave());
  EXPECT_FALSE(opened.opened);
  EXPECT_EQ(opened.error, "无权访问串口 " + pty.slave() + "：请把当前账户加入 dialout 组后重新登录");
}

TEST(OpenSerial, ReportsNamesThatAreNoSerialPorts) {
  // The names fail at three successive stages: as something other than a path, at the open, and
  // when reading terminal settings from a device that has none.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ttyACM0", "串口应为设备路径，例如 /dev/ttyACM0"},
      {"/dev/ttyACM-absent-7", "打开 /dev/ttyACM-absent-7：找不到该文件或设备（No such file or directory）"},
      {"/dev/null", "读取 /dev/null 的串口设置：该设备不是串口（Inappropriate ioctl for device）"},
  };
  for (const auto& [name, message] : cases) {
    SCOPED_TRACE(name);
    auto opened = cps::OpenSerial(name);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().text(), message);
  }
}

TEST(ListSerialPorts, ListsOnlyCharacterDevicesWithHardwareBehindThem) {
  // Kept open so that at least one pseudo-terminal exists that the list must leave out. On a
  // machine without serial ports the list may be empty, and the loop then checks nothing.
  PseudoTerminal pty;
  auto ports = cps::ListSerialPorts();
  for (std::size_t i = 0; i < ports.size(); ++i) {
    const auto& port = ports[i];
    SCOPED_TRACE(port.Path);
    EXPECT_TRUE(cps::isCharacterDevice(port.Path));
    EXPECT_EQ(port.Device, port.Path);
    EXPECT_NE(port.Path, pty.slave());
    EXPECT_FALSE(port.Path.starts_with("/dev/pts/"));
    for (const char* virtualTerminal : {"/dev/tty", "/dev/tty0", "/dev/tty1", "/dev/console", "/dev/ptmx"}) {
      EXPECT_NE(port.Path, virtualTerminal);
    }
    if (i > 0) {
      // Strictly ascending paths mean both sorted and free of duplicates.
      EXPECT_LT(ports[i - 1].Path, port.Path);
    }
  }
}

}  // namespace
