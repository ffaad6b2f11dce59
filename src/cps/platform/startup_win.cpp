#include "cps/platform/startup_system.hpp"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <array>
#include <string>
#include <string_view>

#include "cps/core/format.hpp"
#include "cps/core/log.hpp"
#include "cps/core/windows_text.hpp"
#include "cps/platform/startup.hpp"
#include "cps/platform/windows_file_kind.hpp"

// The folders inherit their access from %LOCALAPPDATA%, which is the user's own; the
// fallback (the temporary folder) is the user's own too on Windows.
namespace cps {
namespace {

constexpr std::string_view kWindows10Compatibility = "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a";
// Reserved for the crash handler of a thread whose stack has overflowed.
constexpr ULONG kCrashStackBytes = 64u << 10;

HANDLE crashFile = INVALID_HANDLE_VALUE;
LPTOP_LEVEL_EXCEPTION_FILTER previousCrashFilter = nullptr;

LONG WINAPI onUnhandledException(EXCEPTION_POINTERS* exception) {
  // Formatting allocates, which a crashed heap may not allow: the code is written by hand.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::array<char, 64> line{};
  std::string_view prefix = "CPS 崩溃：异常 0x";
  std::size_t n = prefix.copy(line.data(), line.size());
  const DWORD code = exception->ExceptionRecord->ExceptionCode;
  for (int shift = 28; shift >= 0; shift -= 4) line[n++] = kHex[(code >> shift) & 0xF];
  line[n++] = '\n';
  DWORD written = 0;
  ::WriteFile(crashFile, line.data(), static_cast<DWORD>(n), &written, nullptr);
  return EXCEPTION_CONTINUE_SEARCH;
}

// The program's own application manifest (resource type manifest, id 1).
Result<std::string_view> embeddedManifest() {
  HRSRC found = ::FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  if (found == nullptr) return fail(windowsCallFailed("FindResource", "manifest", ::GetLastError()));
  HGLOBAL loaded = ::LoadResource(nullptr, found);
  const void* bytes = loaded != nullptr ? ::LockResource(loaded) : nullptr;
  if (bytes == nullptr) return fail(windowsCallFailed("LoadResource", "manifest", ::GetLastError()));
  return std::string_view(static_cast<const char*>(bytes), ::SizeofResource(nullptr, found));
}

}  // namespace

Result<void> makeDirectoryChain(const std::filesystem::path& dir) {
  std::filesystem::path partial;
  for (const auto& part : dir) {
    partial /= part;
    if (!partial.has_relative_path()) continue;  // the drive or root itself
    if (::CreateDirectoryW(partial.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS) continue;
    return fail(windowsCallFailed("CreateDirectory", narrow(partial.native()), ::GetLastError()));
  }
  const DWORD attributes = ::GetFileAttributesW(dir.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return fail(windowsCallFailed("GetFileAttributes", narrow(dir.native()), ::GetLastError()));
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return fail(windowsCallFailed("CreateDirectory", narrow(dir.native()), ERROR_DIRECTORY));
  }
  return {};
}

Result<std::FILE*> openAppend(const std::filesystem::path& path) {
  const std::string name = narrow(path.native());
  HANDLE file = ::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return fail(windowsCallFailed("CreateFile", name, ::GetLastError()));
  if (!isRegularDiskFile(file)) {
    ::CloseHandle(file);
    return fail(Error::plain(formatMessage("启动日志 %s 不是本用户的普通文件", name)));
  }
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_APPEND | _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    ::CloseHandle(file);
    return fail(Error::plain(formatMessage("_open_osfhandle %s 失败", name)));
  }
  std::FILE* stream = ::_fdopen(fd, "ab");
  if (stream == nullptr) {
    ::_close(fd);
    return fail(Error::plain(formatMessage("_fdopen %s 失败", name)));
  }
  return stream;
}

Result<void> enableCrashOutput(std::FILE* file) {
  crashFile = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(file)));
  if (crashFile == INVALID_HANDLE_VALUE) return fail(Error::plain("_get_osfhandle: 日志文件没有系统句柄"));
  ULONG reserve = kCrashStackBytes;
  ::SetThreadStackGuarantee(&reserve);
  previousCrashFilter = ::SetUnhandledExceptionFilter(onUnhandledException);
  return {};
}

void disableCrashOutput() {
  ::SetUnhandledExceptionFilter(previousCrashFilter);
  crashFile = INVALID_HANDLE_VALUE;
}

void logSystemNotes() {
  auto manifest = embeddedManifest();
  if (!manifest) {
    logf("CPS Windows 兼容性清单读取失败：%v", manifest.error());
    return;
  }
  // The load succeeded: there is no error to name.
  logf("CPS Windows 兼容性清单 windows10=%t error=%s", manifest->contains(kWindows10Compatibility), "<nil>");
}

// Windows keeps the reserve once given; there is nothing to take back at the end.
ThreadCrashStack::ThreadCrashStack() {
  ULONG reserve = kCrashStackBytes;
  installed_ = ::SetThreadStackGuarantee(&reserve) != 0;
}

ThreadCrashStack::~ThreadCrashStack() = default;

}  // namespace cps
