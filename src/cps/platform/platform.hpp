#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace cps {

// Facts about the running system, named as the page and the start-up log expect.
std::string_view platformName();      // "linux", "windows"
std::string_view architectureName();  // "amd64", "arm64", ...
std::string osRelease();              // the kernel release, or Windows's major.minor.build; empty if unknown
std::string_view osReleaseKey();      // the start line's key for osRelease(): "os", "windows"
std::string runtimeLibraryVersion();  // the C library's version
std::string_view runtimeLibraryKey(); // the start line's key for it: "glibc", "mingw"
std::string executablePath();         // empty if unknown
unsigned long processId();

// $XDG_CACHE_HOME, else ~/.cache; on Windows %LOCALAPPDATA%; nothing when none can be found.
std::optional<std::filesystem::path> userCacheDir();

// $XDG_RUNTIME_DIR when it is an absolute path to a directory of this user that no one
// else may enter; nothing otherwise (always on Windows, which has no such folder).
std::optional<std::filesystem::path> userRuntimeDir();

}  // namespace cps
