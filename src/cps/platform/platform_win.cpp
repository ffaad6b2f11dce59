/*
 * Answers the same questions on Windows from system calls, the environment and build-time
 * constants, without keeping state between calls.
 */
#include "cps/platform/platform.hpp"

#include <windows.h>

#include <cstdlib>

#include "cps/core/format.hpp"
#include "cps/core/windows_text.hpp"

// The Windows program is built for x86-64 only (cmake/toolchains).
#if !defined(__x86_64__)
#error "architectureName() names amd64 only"
#endif

namespace cps {

std::string_view platformName() { return "windows"; }

std::string_view architectureName() { return "amd64"; }

// RtlGetVersion tells the true version; GetVersionEx answers what the manifest claims.
std::string osRelease() {
  using RtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
  // This call does not raise the module's reference count, so there is nothing to release
  // afterwards.
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return {};
  auto query = reinterpret_cast<RtlGetVersion>(reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetVersion")));
  OSVERSIONINFOW info{};
  // The system call reads this field to learn which structure it was given, so it must be set
  // first.
  info.dwOSVersionInfoSize = sizeof info;
  if (query == nullptr || query(&info) != 0) return {};
  return formatMessage("%d.%d.%d", info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber);
}

std::string_view osReleaseKey() { return "windows"; }

std::string runtimeLibraryVersion() { return __MINGW64_VERSION_STR; }

std::string_view runtimeLibraryKey() { return "mingw"; }

std::string executablePath() {
  std::wstring path(MAX_PATH, L'\0');
  while (true) {
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    // A path that does not fit is cut and reported with the full buffer size, so only a strictly
    // smaller length means a whole path. Otherwise the buffer doubles, from 260 to 520 characters
    // and so on, and the call is repeated.
    if (length < path.size()) return narrow(std::wstring_view(path.data(), length));
    path.resize(path.size() * 2);
  }
}

unsigned long processId() { return ::GetCurrentProcessId(); }

std::optional<std::filesystem::path> userCacheDir() {
  const wchar_t* local = ::_wgetenv(L"LOCALAPPDATA");
  if (local == nullptr || *local == L'\0') return std::nullopt;
  std::filesystem::path dir(local);
  // A relative value would make the cache folder depend on the current directory, so it counts as
  // none.
  if (!dir.is_absolute()) return std::nullopt;
  return dir;
}

std::optional<std::filesystem::path> userRuntimeDir() { return std::nullopt; }

}  // namespace cps
