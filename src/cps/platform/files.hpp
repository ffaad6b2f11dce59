#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "cps/core/error.hpp"
#include "cps/core/le_view.hpp"

// Whole-file reads and writes on the local file system.
namespace cps {

// Reads a regular file of at most `limit` bytes; a file that grows past the limit
// while it is read is refused too, and so is a symbolic link.
Result<Bytes> readFileLimited(const std::string& path, std::size_t limit);

// Replaces `path` whole with `bytes` as saveBackupFile does. The new file gets
// `permission` (less the umask), and no more access than an existing file at `path`
// had; a symbolic link at `path` is replaced, not followed; anything else that is not a
// regular file is refused and left as it is.
Result<void> writeOutputFile(const std::string& path, std::span<const std::uint8_t> bytes, std::uint32_t permission);
// Owner read and write only (0600).
Result<void> writePrivateFile(const std::string& path, std::span<const std::uint8_t> bytes);
// 0644.
Result<void> writeResourceFile(const std::string& path, std::span<const std::uint8_t> bytes);

// Writes a temporary file beside `path`, flushes it to the disk and renames it onto
// `path`, so that an existing file is replaced only by a complete one. The file is
// private to its owner (0600).
Result<void> saveBackupFile(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace cps
