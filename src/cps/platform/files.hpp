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
// while it is read is refused too.
Result<Bytes> readFileLimited(const std::string& path, std::size_t limit);

// Creates or truncates `path` and writes `bytes`; the file ends up with `permission`.
Result<void> writeOutputFile(const std::string& path, std::span<const std::uint8_t> bytes, std::uint32_t permission);
// Owner read and write only (0600).
Result<void> writePrivateFile(const std::string& path, std::span<const std::uint8_t> bytes);
// 0644.
Result<void> writeResourceFile(const std::string& path, std::span<const std::uint8_t> bytes);

// Writes a temporary file beside `path`, flushes it to the disk and renames it onto
// `path`, so that an existing file is replaced only by a complete one.
Result<void> saveBackupFile(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace cps
