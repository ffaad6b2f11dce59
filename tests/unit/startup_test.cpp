/*
 * Tests the start-up log and the start-up error text. The CacheDirTest cases run the start-up
 * diagnostics against a cache directory of their own and read back the file left there, also after
 * a child process has crashed. The other tests check the choice of log path, the timestamp and the
 * composed error message. Environment variables are shared by the whole process, so the tests that
 * change them put the old values back.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <utility>
#include <fstream>
#include <regex>
#include <sstream>

#include "cps/core/log.hpp"
#include "cps/platform/startup.hpp"
#include "shell/bridge_calls.hpp"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;

// Points XDG_CACHE_HOME at a fresh directory for one test.
class CacheDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep parallel runs apart; a leftover directory from a reused id
    // is removed before use.
    root = fs::temp_directory_path() / ("talvex-startup-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root);
    // `previous` stays empty when the variable was unset, so that TearDown can tell unset from set
    // to an empty string.
    if (const char* old = std::getenv("XDG_CACHE_HOME")) previous = old;
    ::setenv("XDG_CACHE_HOME", root.c_str(), 1);
  }
  void TearDown() override {
    if (previous) {
      ::setenv("XDG_CACHE_HOME", previous->c_str(), 1);
    } else {
      ::unsetenv("XDG_CACHE_HOME");
    }
    fs::remove_all(root);
  }

  // A file that cannot be opened reads as an empty string, so a check that some text is absent
  // passes for a missing file too.
  static std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Keeps only the permission bits. If stat fails, the zeroed struct gives 0 and the failure is
  // recorded.
  static unsigned modeOf(const fs::path& path) {
    struct stat info{};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
  }

  fs::path root;
  std::optional<std::string> previous;
};

TEST_F(CacheDirTest, LogGoesToTheCacheDirectoryWithPrivatePermissions) {
  auto log = cps::startupDiagnostics("2026.12.19-test");
  cps::logLine("after start");
  // Cleanup detaches the file from logging; the line logged next must not reach it.
  log.cleanup();
  cps::logLine("after cleanup");

  fs::path expected = root / "talvex-cps" / "logs" / "startup.log";
  EXPECT_EQ(log.path, expected.string());
  EXPECT_EQ(modeOf(root / "talvex-cps"), 0700u);
  EXPECT_EQ(modeOf(root / "talvex-cps" / "logs"), 0700u);
  EXPECT_EQ(modeOf(expected), 0600u);

  std::string text = readFile(expected);
  // The closing quote and newline tie the end of the line to the executable path, so a further
  // field after it would fail the match.
  const std::regex startLine(
      R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} CPS 启动 version=2026\.12\.19-test pid=\d+ glibc=[\d.]+ )"
      R"(platform=linux/\w+ os=\S+ executable="[^"]+"\n)");
  EXPECT_TRUE(std::regex_search(text, startLine)) << text;
  EXPECT_THAT(text, HasSubstr(" after start\n"));
  EXPECT_THAT(text, Not(HasSubstr("after cleanup")));
  EXPECT_THAT(text, Not(HasSubstr("windows=")));
}

TEST_F(CacheDirTest, CrashReportGoesToTheLogFile) {
  // The statement runs in a child process, so the crash spares the test itself. The empty pattern
  // accepts any error output, since the log file is what counts here.
  EXPECT_DEATH(
      {
        cps::startupDiagnostics("crash");
        std::abort();
      },
      "");
  std::string text = readFile(root / "talvex-cps" / "logs" / "startup.log");
  EXPECT_THAT(text, HasSubstr("version=crash"));
  // Signal 6 is SIGABRT, raised by `abort`.
  EXPECT_THAT(text, HasSubstr("CPS 崩溃：信号 6\n"));
}

// Uses up the stack with at least 1 KiB per call, so 8 MiB is gone within 8192 calls, long before
// the depth check ends the recursion. The volatile buffer and the addition after the call keep it
// from being turned into a loop.
int overflowStack(int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  if (depth == std::numeric_limits<int>::max()) return frame[0];
  return overflowStack(depth + 1) + frame[0];
}

// A stack overflow leaves no stack to run the handler on but its own.
TEST_F(CacheDirTest, StackOverflowIsReportedInTheLogFile) {
  EXPECT_DEATH(
      {
        cps::startupDiagnostics("overflow");
        overflowStack(0);
      },
      "");
  std::string text = readFile(root / "talvex-cps" / "logs" / "startup.log");
  EXPECT_THAT(text, HasSubstr("version=overflow"));
  EXPECT_THAT(text, HasSubstr("CPS 崩溃：信号 11\n"));
}

// An alternate signal stack belongs to a single thread on Linux, so the report of an overflow on
// the main thread says nothing about call threads. This runs the overflow on a thread made by
// `startThread`.
TEST_F(CacheDirTest, StackOverflowOfACallThreadIsReportedInTheLogFile) {
  EXPECT_DEATH(
      {
        cps::startupDiagnostics("thread overflow");
        shell::BridgeCalls::startThread([] { overflowStack(0); }).join();
      },
      "");
  std::string text = readFile(root / "talvex-cps" / "logs" / "startup.log");
  EXPECT_THAT(text, HasSubstr("version=thread overflow"));
  EXPECT_THAT(text, HasSubstr("CPS 崩溃：信号 11\n"));
}

// Something planted at the log's place in a shared folder must neither hang the start
// nor receive the log.
TEST_F(CacheDirTest, APlantedPipeOrLinkIsNoLogFile) {
  fs::path logs = root / "talvex-cps" / "logs";
  fs::create_directories(logs);
  fs::path log = logs / "startup.log";
  fs::path elsewhere = root / "elsewhere";
  std::ofstream(elsewhere) << "";
  struct Case {
    const char* name;
    std::function<void()> plant;
  };
  // Holds the read end open while start-up runs; -1 means that the case has none.
  int reader = -1;
  const Case cases[] = {
      {"pipe", [&] { ASSERT_EQ(::mkfifo(log.c_str(), 0666), 0); }},
      {"pipe with a reader", [&] {
         // With a reader present, opening the pipe for writing succeeds at once, so a non-blocking
         // open alone would not turn it away.
         ASSERT_EQ(::mkfifo(log.c_str(), 0666), 0);
         reader = ::open(log.c_str(), O_RDONLY | O_NONBLOCK);
       }},
      {"link", [&] { fs::create_symlink(elsewhere, log); }},
  };
  for (const Case& c : cases) {
    fs::remove(log);
    c.plant();
    // Run on another thread so that a hang can be timed.
    auto starting = std::async(std::launch::async, [] { return cps::startupDiagnostics("planted"); });
    // Opening the read end releases a writer blocked in open. Without that, the destructor of the
    // future would wait for it forever.
    if (starting.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      ::close(::open(log.c_str(), O_RDONLY | O_NONBLOCK));
      FAIL() << c.name << ": start-up hung";
    }
    auto started = starting.get();
    started.cleanup();
    EXPECT_EQ(started.path, "") << c.name;
    // Resets the descriptor, so the next case does not close it a second time.
    if (reader >= 0) ::close(std::exchange(reader, -1));
  }
  EXPECT_EQ(readFile(elsewhere), "");
}

TEST_F(CacheDirTest, SecondStartAppendsToTheSameLog) {
  cps::startupDiagnostics("first").cleanup();
  auto log = cps::startupDiagnostics("second");
  log.cleanup();
  std::string text = readFile(log.path);
  EXPECT_THAT(text, HasSubstr("version=first"));
  EXPECT_THAT(text, HasSubstr("version=second"));
}

TEST_F(CacheDirTest, UnusableCacheDirectoryLeavesTheProgramWithoutALogFile) {
  // A regular file cannot hold the log directories. The path is absolute, so no fallback location
  // is chosen either: the log path comes back empty and logging must still work.
  fs::path notADirectory = root / "file";
  std::ofstream(notADirectory) << "x";
  ::setenv("XDG_CACHE_HOME", notADirectory.c_str(), 1);
  auto log = cps::startupDiagnostics("test");
  EXPECT_EQ(log.path, "");
  log.cleanup();
  cps::logLine("still logging to the console");
}

// Without a usable cache directory the log goes to the user's runtime directory, and
// only without that to the shared temporary one.
TEST(StartupLogPath, FallsBackToTheRuntimeDirectoryThenToTheTemporaryOne) {
  const fs::path runtime = fs::temp_directory_path() / ("talvex-runtime-" + std::to_string(::getpid()));
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  const fs::path shared = fs::temp_directory_path() / ("talvex-shared-" + std::to_string(::getpid()));
  fs::create_directories(shared);
  // Differs from the runtime directory above only in its mode, so its rejection can be put down to
  // the access given to others.
  fs::permissions(shared, fs::perms::all);
  struct Case {
    const char* name;
    // An empty optional stands for an unset variable.
    std::optional<std::string> cache, home, runtime;
    fs::path expected;
  };
  const fs::path temporary = fs::temp_directory_path() / "talvex-cps" / "logs" / "startup.log";
  const fs::path inRuntime = runtime / "talvex-cps" / "logs" / "startup.log";
  const Case cases[] = {
      {"relative cache dir", "relative/cache", "/home/someone", runtime.string(), inRuntime},
      {"no HOME", std::nullopt, std::nullopt, runtime.string(), inRuntime},
      {"no runtime dir either", "relative/cache", std::nullopt, std::nullopt, temporary},
      {"relative runtime dir", std::nullopt, std::nullopt, "relative/run", temporary},
      {"runtime dir others may enter", std::nullopt, std::nullopt, shared.string(), temporary},
  };
  std::map<std::string, std::optional<std::string>> saved;
  for (const char* name : {"XDG_CACHE_HOME", "HOME", "XDG_RUNTIME_DIR"}) {
    const char* value = std::getenv(name);
    saved[name] = value ? std::optional<std::string>(value) : std::nullopt;
  }
  auto set = [](const char* name, const std::optional<std::string>& value) {
    value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
  };
  for (const Case& c : cases) {
    set("XDG_CACHE_HOME", c.cache);
    set("HOME", c.home);
    set("XDG_RUNTIME_DIR", c.runtime);
    EXPECT_EQ(cps::startupLogPath(), c.expected) << c.name;
  }
  for (const auto& [name, value] : saved) set(name.c_str(), value);
  fs::remove_all(runtime);
  fs::remove_all(shared);
}

TEST(LogTimestamp, IsLocalDateAndTimeFollowedByASpace) {
  // `tm_year` counts from 1900 and `tm_mon` from 0, so month 11 is December and prints as 12.
  std::tm moment{};
  moment.tm_year = 2026 - 1900;
  moment.tm_mon = 11;
  moment.tm_mday = 9;
  moment.tm_hour = 7;
  moment.tm_min = 5;
  moment.tm_sec = 3;
  // A negative value lets mktime work out daylight saving time, so the text expected below does
  // not depend on the time zone.
  moment.tm_isdst = -1;
  EXPECT_EQ(cps::logTimestamp(std::mktime(&moment)), "2026/12/09 07:05:03 ");
}

TEST(StartupErrorMessage, NamesTheErrorAndTheLog) {
  auto text = cps::startupErrorMessage(cps::Error::plain("无法打开显示"), "/home/u/.cache/talvex-cps/logs/startup.log");
  EXPECT_EQ(text,
            "Talvex CPS 未能启动。\n\n无法打开显示\n\n启动日志已保存到\n/home/u/.cache/talvex-cps/logs/startup.log");
  // With no log path, the paragraph about the saved log is left out.
  EXPECT_EQ(cps::startupErrorMessage(cps::Error::plain("x"), ""), "Talvex CPS 未能启动。\n\nx");
}

TEST(StartupErrorMessage, RuntimeGuidanceNeedsBothWordsInAnyCase) {
  struct Case {
    const char* error;
    bool guidance;
  };
  // The second case lacks "required" and the third lacks "webview2", so neither gets the guidance;
  // the first has both in mixed case.
  for (const Case& c : {Case{"WebView2 Runtime is REQUIRED", true}, Case{"webview2 runtime missing", false},
                        Case{"runtime required", false}}) {
    auto text = cps::startupErrorMessage(cps::Error::plain(c.error), "");
    EXPECT_EQ(text.find("界面需要 Microsoft Edge WebView2 Runtime 113.0.1774.30 或更高版本。\n可安装或修复") !=
                  std::string::npos,
              c.guidance)
        << c.error;
    // The original error stays at the end, with or without guidance before it.
    EXPECT_TRUE(text.ends_with(c.error)) << text;
  }
}

}  // namespace
