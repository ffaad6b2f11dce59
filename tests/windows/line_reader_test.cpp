// The stdio shell's reader on a Windows pipe, as standard input is when a tool drives
// the program: a thread of the reader's own does the reads that a waiting call asks for.

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cps/core/context.hpp"
#include "shell/line_reader.hpp"

namespace {

using namespace std::chrono_literals;

// An anonymous pipe whose read end is a C runtime descriptor, as standard input is.
class WindowsPipe {
 public:
  WindowsPipe() {
    HANDLE readEnd = nullptr;
    EXPECT_TRUE(::CreatePipe(&readEnd, &writeEnd_, nullptr, 0));
    fd_ = ::_open_osfhandle(reinterpret_cast<intptr_t>(readEnd), _O_RDONLY | _O_BINARY);
  }
  ~WindowsPipe() {
    closeWriteEnd();
    ::_close(fd_);
  }
  WindowsPipe(const WindowsPipe&) = delete;
  WindowsPipe& operator=(const WindowsPipe&) = delete;

  int readEnd() const { return fd_; }

  void write(const std::string& text) {
    DWORD written = 0;
    ASSERT_TRUE(::WriteFile(writeEnd_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
    ASSERT_EQ(written, text.size());
  }

  void closeWriteEnd() {
    if (writeEnd_ != nullptr) ::CloseHandle(writeEnd_);
    writeEnd_ = nullptr;
  }

 private:
  HANDLE writeEnd_ = nullptr;
  int fd_ = -1;
};

TEST(WindowsLineReader, SplitsLinesAcrossWritesAndEndsWithTheWriter) {
  WindowsPipe pipe;
  shell::FdLineReader reader(pipe.readEnd());
  pipe.write("a\nb\r\n\nla");
  auto ctx = cps::Context::background();
  EXPECT_EQ(reader.readLine(ctx).value(), "a");
  EXPECT_EQ(reader.readLine(ctx).value(), "b\r");
  EXPECT_EQ(reader.readLine(ctx).value(), "");
  pipe.write("st");
  pipe.closeWriteEnd();
  EXPECT_EQ(reader.readLine(ctx).value(), "last");
  EXPECT_EQ(reader.readLine(ctx).value(), std::nullopt);
}

TEST(WindowsLineReader, SkipsALineOverItsLimitAndGoesOn) {
  WindowsPipe pipe;
  shell::FdLineReader reader(pipe.readEnd(), 16);
  std::thread writer([&] {
    const std::vector<std::string> writes = {"a\nxxxx", std::string(100, 'x'), std::string(100, 'x') + "\nb\n"};
    for (const std::string& text : writes) pipe.write(text);
    pipe.closeWriteEnd();
  });
  auto ctx = cps::Context::background();
  EXPECT_EQ(reader.readLine(ctx).value(), "a");
  auto refused = reader.readLine(ctx);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(shell::isLineTooLong(refused.error()));
  EXPECT_EQ(reader.readLine(ctx).value(), "b");
  EXPECT_EQ(reader.readLine(ctx).value(), std::nullopt);
  writer.join();
}

// The pipe's read cannot be called off: it goes on after the wait, and what it brings
// is the next call's line.
TEST(WindowsLineReader, AWaitEndsWithItsContextAndTheReadItAskedForIsKept) {
  struct Case {
    const char* name;
    cps::Context (*start)();
    void (*end)(const cps::Context&);
    cps::ErrorKind error;
  };
  const Case cases[] = {
      {"cancelled", [] { return cps::Context::background().withCancel(); }, [](const cps::Context& c) { c.cancel(); },
       cps::ErrorKind::Cancelled},
      {"past its deadline", [] { return cps::Context::background().withTimeout(300ms); }, [](const cps::Context&) {},
       cps::ErrorKind::Deadline},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowsPipe pipe;
    shell::FdLineReader reader(pipe.readEnd());
    const cps::Context ctx = c.start();
    auto waiting = std::async(std::launch::async, [&] { return reader.readLine(ctx); });
    EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout) << "the reader waits for input";
    c.end(ctx);
    auto line = waiting.get();
    ASSERT_FALSE(line);
    EXPECT_TRUE(line.error().is(c.error)) << line.error().text();
    pipe.write("later\n");
    EXPECT_EQ(reader.readLine(cps::Context::background().withTimeout(10s)).value(), "later");
  }
}

// Standard input's reader lives as long as the program; one that goes while its read
// goes on does not wait for the read.
TEST(WindowsLineReader, GoesWithoutWaitingForTheReadItLeaves) {
  WindowsPipe pipe;
  auto ended = std::async(std::launch::async, [&] {
    shell::FdLineReader reader(pipe.readEnd());
    EXPECT_FALSE(reader.readLine(cps::Context::background().withTimeout(50ms)));
  });
  EXPECT_EQ(ended.wait_for(5s), std::future_status::ready) << "the reader waited for its read to end";
  pipe.closeWriteEnd();  // the read left behind ends with the pipe
}

}  // namespace
