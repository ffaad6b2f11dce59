#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace cps {

// Facts about the running system, named as the page and the start-up log expect.
std::string_view platformName();      // "linux"
std::string_view architectureName();  // "amd64", "arm64", ...
std::string osRelease();              // the kernel release; empty if unknown
std::string runtimeLibraryVersion();  // the C library's version
std::string executablePath();         // empty if unknown

// $XDG_CACHE_HOME, else ~/.cache; nothing when neither can be found.
std::optional<std::filesystem::path> userCacheDir();

// $XDG_RUNTIME_DIR when it is an absolute path to a directory of this user that no one
// else may enter; nothing otherwise.
std::optional<std::filesystem::path> userRuntimeDir();

}  // namespace cps
