#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cps/core/error.hpp"
#include "cps/core/le_view.hpp"

// The file that keeps the sectors a resource repair is about to overwrite: {"data":
// {...},"sha256":"..."}, the digest taken over the bytes of the `data` value exactly as
// they stand in the file.
namespace cps {

inline constexpr std::string_view kRepairBackupFormat = "talvex-resource-repair-1";

struct RepairBackupSector {
  std::uint32_t Address = 0;
  Bytes Data;  // 4096 bytes
};

struct RepairBackup {
  std::string Format{kRepairBackupFormat};
  std::string Version;  // the radio's application version
  std::string Port;
  std::vector<RepairBackupSector> Sectors{};
};

// The whole file, compact, ending in a line feed.
std::string encodeRepairBackup(const RepairBackup& backup);

// Checks the digest, the format, the version family and every sector (ascending,
// supported, 4096 bytes); the first failure wins.
Result<RepairBackup> parseRepairBackup(std::span<const std::uint8_t> bytes);

}  // namespace cps
