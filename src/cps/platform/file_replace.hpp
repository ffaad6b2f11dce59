#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "cps/core/error.hpp"

// How a whole file is replaced, one file per platform.
namespace cps {

// The wording of one kind of whole-file save.
struct SaveWords {
  std::string_view temporaryPrefix;  // of the temporary name
  std::string_view create;           // creating the temporary failed
  std::string_view store;            // writing the data failed
  std::string_view place;            // renaming onto the target failed
};

// The outcome of writing a file and then closing it: either failure, or both joined.
inline Result<void> writtenAndClosed(Result<void> written, Result<void> closed) {
  if (!written && !closed) return fail(Error::join(written.error(), closed.error()));
  return written ? closed : written;
}

// Removes a temporary file on destruction unless it was renamed away.
class TemporaryName {
 public:
  explicit TemporaryName(std::filesystem::path name) : name_(std::move(name)) {}
  TemporaryName(const TemporaryName&) = delete;
  TemporaryName& operator=(const TemporaryName&) = delete;
  ~TemporaryName() {
    std::error_code ignored;
    if (!released_) std::filesystem::remove(name_, ignored);
  }
  void release() { released_ = true; }

 private:
  std::filesystem::path name_;
  bool released_ = false;
};

// Writes a temporary file beside `path` with `permission` (less the umask; on Windows
// the access of its folder), flushes it and renames it onto `path`. Nothing at `path` is
// opened, followed or changed until the complete file takes its place.
Result<void> replaceWhole(const std::string& path, std::span<const std::uint8_t> bytes, std::uint32_t permission,
                          const SaveWords& words);

}  // namespace cps
