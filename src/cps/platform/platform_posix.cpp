/*
 * Answers the questions about the running system on Linux from compiler macros, library calls,
 * /proc and the environment, without keeping state between calls.
 */
#include "cps/platform/platform.hpp"

#include <gnu/libc-version.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace cps {

std::string_view platformName() { return "linux"; }

std::string_view architectureName() {
#if defined(__x86_64__)
  return "amd64";
#elif defined(__aarch64__)
  return "arm64";
#elif defined(__i386__)
  return "386";
#elif defined(__arm__)
  return "arm";
#elif defined(__riscv) && __riscv_xlen == 64
  return "riscv64";
#else
  return "unknown";
#endif
}

std::string osRelease() {
  utsname name{};
  if (uname(&name) != 0) return {};
  return name.release;
}

std::string_view osReleaseKey() { return "os"; }

std::string runtimeLibraryVersion() { return gnu_get_libc_version(); }

std::string_view runtimeLibraryKey() { return "glibc"; }

unsigned long processId() { return static_cast<unsigned long>(::getpid()); }

std::string executablePath() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : path.string();
}

std::optional<std::filesystem::path> userCacheDir() {
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && *xdg != '\0') {
    std::filesystem::path dir(xdg);
    if (dir.is_absolute()) return dir;
    // A relative value ends the search; HOME is not tried in its place.
    return std::nullopt;
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return std::filesystem::path(home) / ".cache";
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> userRuntimeDir() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // Looking at the first character turns away an empty value and a relative path in one test.
  if (runtime == nullptr || *runtime != '/') return std::nullopt;
  struct stat info{};
  // lstat looks at the path itself, so a link is refused even when it leads to a suitable
  // directory.
  if (::lstat(runtime, &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
  // The mask 077 covers the group and other bits: mode 0700 leaves 0 and passes, while 0750 leaves
  // 050 and is refused.
  if (info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) return std::nullopt;
  return std::filesystem::path(runtime);
}

}  // namespace cps
