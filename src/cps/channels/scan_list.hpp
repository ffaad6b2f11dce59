#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "cps/core/error.hpp"
#include "cps/core/record_fields.hpp"
#include "cps/core/le_view.hpp"

// A scan list record (128 bytes, list i at i × 128 of the `scan` region):
// 0 name (10 bytes GBK, zero-padded), 16 and 18 the two priority channels, 24 the 48
// member slots of 2 bytes; every other byte is kept as it is.
// A member slot holds a channel index 0..998 (CH001 is 0); 999 and above is unused.
// A priority is a channel index, 0x5A5A (the current channel) or 0xFFFF (none).
namespace cps {

inline constexpr int kScanListCount = 32;
inline constexpr std::size_t kScanListRecordBytes = 128;
inline constexpr std::size_t kScanListMemberSlots = 48;
inline constexpr std::int64_t kHighestChannelIndex = 998;
inline constexpr std::uint16_t kCurrentChannelPriority = 0x5A5A;
inline constexpr std::uint16_t kNoPriority = 0xFFFF;

struct ScanList {
  std::int64_t Index = 0;
  std::string Name;
  std::vector<std::int64_t> Priorities;   // the two raw values
  std::vector<std::int64_t> Members;      // the slot values below 999, in slot order
  std::vector<std::int64_t> MemberSlots;  // all 48 raw values

  static constexpr auto fields() {
    return std::tuple{field("index", &ScanList::Index), field("name", &ScanList::Name),
                      field("priorities", &ScanList::Priorities), field("members", &ScanList::Members),
                      field("memberSlots", &ScanList::MemberSlots)};
  }
};

Result<ScanList> DecodeScanList(std::int64_t index, std::span<const std::uint8_t> record);

// A copy of the record with the name, the two priorities and the members (in the
// order given, unused slots after them) replaced.
Result<Bytes> PatchScanList(std::span<const std::uint8_t> record, std::int64_t index, std::string_view name,
                            std::span<const std::int64_t> priorities, std::span<const std::int64_t> members);

}  // namespace cps
