/*
 * Runs the platform layer against the real Windows system: identity strings, folders taken from
 * the environment, the startup log, file reads and saves, the event handle and COM port names.
 * Where a test needs LOCALAPPDATA, a ScopedVariable sets it for a scope and a TempDir supplies the
 * folder. The TempDir is declared first, so the variable is put back before the folder object is
 * destroyed. Messages are compared as text, so a change of wording in the library shows up here.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "cps/core/digest.hpp"
#include "cps/link/serial_link.hpp"
#include "cps/link/serial_ports.hpp"
#include "cps/platform/event_fd.hpp"
#include "cps/platform/files.hpp"
#include "cps/platform/platform.hpp"
#include "cps/platform/startup.hpp"
#include "temp_dir.hpp"

namespace {

// Sets an environment variable for one test and puts the earlier value back.
class ScopedVariable {
 public:
  // The name is kept as a pointer for the destructor, so it must outlive the object, as the string
  // literals here do. The old value is copied before the new one is set, because _wgetenv returns
  // a pointer into the environment, which _wputenv_s changes.
  ScopedVariable(const wchar_t* name, const std::wstring& value) : name_(name) {
    if (const wchar_t* old = ::_wgetenv(name)) old_ = old;
    ::_wputenv_s(name, value.c_str());
  }
  // An empty value makes _wputenv_s remove the variable, so one that was unset before ends up
  // unset again.
  ~ScopedVariable() { ::_wputenv_s(name_, old_ ? old_->c_str() : L""); }

 private:
  const wchar_t* name_;
  std::optional<std::wstring> old_;
};

std::string contentOf(const std::filesystem::path& path) {
  // Binary, because text mode on Windows would turn \r\n into \n and hide what was really written.
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(WindowsPlatform, NamesTheSystemAndItsVersion) {
  EXPECT_EQ(cps::platformName(), "windows");
  EXPECT_EQ(cps::architectureName(), "amd64");
  EXPECT_TRUE(std::regex_match(cps::osRelease(), std::regex(R"(\d+\.\d+\.\d+)"))) << cps::osRelease();
  EXPECT_EQ(cps::processId(), ::GetCurrentProcessId());
  EXPECT_TRUE(cps::executablePath().ends_with("unit_tests_windows.exe")) << cps::executablePath();
}

TEST(WindowsPlatform, TheCacheFolderIsLocalAppData) {
  testing_support::TempDir folder;
  {
    ScopedVariable local(L"LOCALAPPDATA", folder.path().native());
    EXPECT_EQ(cps::userCacheDir(), folder.path());
  }
  // The first variable's scope has ended, so this one saves the value from before the test. A
  // relative path is refused, not resolved against the working directory.
  ScopedVariable relative(L"LOCALAPPDATA", L"relative\\folder");
  EXPECT_EQ(cps::userCacheDir(), std::nullopt);
  EXPECT_EQ(cps::userRuntimeDir(), std::nullopt);
}

TEST(WindowsStartupLog, WritesTheStartLineWithTheWindowsVersionAndTheManifestLine) {
  testing_support::TempDir folder;
  ScopedVariable local(L"LOCALAPPDATA", folder.path().native());
  auto log = cps::startupDiagnostics("2026.12.19-win");
  const auto path = folder.path() / "talvex-cps" / "logs" / "startup.log";
  EXPECT_EQ(log.path, path.string());
  log.cleanup();
  const std::string text = contentOf(path);
  const std::regex start(R"(CPS 启动 version=2026\.12\.19-win pid=\d+ mingw=[0-9.]+ platform=windows/amd64 )"
                         R"(windows=\d+\.\d+\.\d+ executable=".*unit_tests_windows\.exe"\n)");
  EXPECT_TRUE(std::regex_search(text, start)) << text;
  // The test program carries the program's own manifest.
  EXPECT_NE(text.find("CPS Windows 兼容性清单 windows10=true error=<nil>\n"), std::string::npos) << text;
}

TEST(WindowsStartupLog, WithoutAUsableFolderTheProgramRunsWithoutALogFile) {
  testing_support::TempDir folder;
  const std::string file = folder.file("plain-file");
  std::ofstream(file) << "x";
  // The cache folder's place holds a file, so the log's folders cannot be made.
  ScopedVariable local(L"LOCALAPPDATA", std::filesystem::path(file).native());
  auto log = cps::startupDiagnostics("no-folder");
  EXPECT_EQ(log.path, "");
  log.cleanup();
}

TEST(WindowsFiles, SavesWholeFilesAndRefusesWhatIsNoFile) {
  testing_support::TempDir folder;
  const std::string target = folder.file("backup.json");
  ASSERT_TRUE(cps::saveBackupFile(target, cps::Bytes{'o', 'l', 'd'}));
  ASSERT_TRUE(cps::saveBackupFile(target, cps::Bytes{'n', 'e', 'w', '!'}));
  EXPECT_EQ(contentOf(target), "new!");
  // Only the saved file stands in the folder: no temporary is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);

  // The limit is inclusive: the 4-byte file passes with a limit of 4 and fails with 3.
  auto read = cps::readFileLimited(target, 4);
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(*read, (cps::Bytes{'n', 'e', 'w', '!'}));
  auto tooLarge = cps::readFileLimited(target, 3);
  ASSERT_FALSE(tooLarge);
  EXPECT_EQ(tooLarge.error().text(), "文件为 4 B，超过本功能 3 B 上限");

  auto folderRead = cps::readFileLimited(folder.path().string(), 100);
  ASSERT_FALSE(folderRead);
  EXPECT_EQ(folderRead.error().text(), "所选路径不是普通文件");
  auto folderSave = cps::writePrivateFile(folder.path().string(), cps::Bytes{1});
  ASSERT_FALSE(folderSave);
  EXPECT_TRUE(folderSave.error().text().ends_with("保存目标不是普通文件")) << folderSave.error().text();
  auto missing = cps::readFileLimited(folder.file("missing"), 100);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().text().starts_with("读取文件信息：CreateFile ")) << missing.error().text();
}

TEST(WindowsFiles, ANameInUtf8ReachesTheSystemAsItsCharacters) {
  testing_support::TempDir folder;
  const std::filesystem::path file = folder.path() / L"信道 备份.json";
  // In C++20 u8string() holds char8_t, so its bytes are copied unchanged into the plain string the
  // library takes.
  const std::u8string utf8 = file.u8string();
  const std::string name(utf8.begin(), utf8.end());
  ASSERT_TRUE(cps::writeResourceFile(name, cps::Bytes{'x'}));
  // Looked up by the wide path: had the bytes been read in another code page, the file would stand
  // under another name.
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_TRUE(cps::readFileLimited(name, 1));
}

TEST(WindowsEventFd, ASignalWakesAWaitUntilItIsDrained) {
  cps::EventFd event;
  ASSERT_NE(event.fd(), nullptr);
  EXPECT_EQ(::WaitForSingleObject(event.fd(), 0), WAIT_TIMEOUT);
  event.signal();
  // Signals do not add up: the one drain below clears both.
  event.signal();
  EXPECT_EQ(::WaitForSingleObject(event.fd(), 0), WAIT_OBJECT_0);
  EXPECT_EQ(::WaitForSingleObject(event.fd(), 0), WAIT_OBJECT_0);  // stays signalled until drained
  event.drain();
  EXPECT_EQ(::WaitForSingleObject(event.fd(), 0), WAIT_TIMEOUT);
}

TEST(WindowsComPortName, IsComAndOneToFiveDigitsWithoutALeadingZero) {
  for (auto [name, normalized] : {std::pair{"COM3", "COM3"}, std::pair{"  com3\t", "COM3"},
                                  std::pair{"\\\\.\\COM3", "COM3"}, std::pair{" com12 ", "COM12"},
                                  std::pair{"COM99999", "COM99999"}}) {
    auto got = cps::normalizeCOMPort(name);
    ASSERT_TRUE(got) << name;
    EXPECT_EQ(*got, normalized) << name;
  }
  for (const char* name : {"COM03", "COM", "COM123456", "LPT1", "COMX", "COM0", "/dev/ttyACM0", "COM3 4", ""}) {
    auto got = cps::normalizeCOMPort(name);
    ASSERT_FALSE(got) << name;
    EXPECT_EQ(got.error().text(), "串口应为 COM 编号，例如 COM3") << name;
  }
}

TEST(WindowsComPort, OpeningAnAbsentPortNamesItAndTheCause) {
  // The message says COM251 although the call said com251, so it carries the normalized name. The
  // test counts on the machine having no such port.
  auto opened = cps::OpenSerial(" com251 ");
  ASSERT_FALSE(opened);
  EXPECT_TRUE(opened.error().text().starts_with("打开 COM251：")) << opened.error().text();
  EXPECT_FALSE(cps::OpenSerial("LPT1"));
}

}  // namespace
