#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "cps/channels/channel_codec.hpp"
#include "cps/core/error.hpp"
#include "cps/core/record_fields.hpp"
#include "cps/core/le_view.hpp"

// The VFO records: one channel-layout record per side (A, B) of each of the seven
// bands, band b side s at (b × 2 + s) × 64 of the `vfo` region, and one attribute byte
// per band, shared by both sides, at 999 + b of the channel attribute table.
namespace cps {

inline constexpr int kVFOBandCount = 7;
inline constexpr int kVFOSideCount = 2;
inline constexpr std::size_t kVFORegionBytes = kVFOBandCount * kVFOSideCount * kChannelRecordBytes;
inline constexpr std::size_t kVFOAttributeOffset = kChannelCount;
inline constexpr std::size_t kVFOAttributeBytes = kVFOAttributeOffset + kVFOBandCount;

// One decoded VFO record. Its channel is all zero when the record is empty.
struct VFO {
  std::int64_t Band = 0;
  std::int64_t Side = 0;
  std::string Label;  // "A / 136–174 MHz"
  bool Empty = true;
  std::string RecordBase64;  // always sent empty
  Channel Record;

  static constexpr auto fields() {
    return std::tuple{field("band", &VFO::Band),         field("side", &VFO::Side),
                      field("label", &VFO::Label),       field("empty", &VFO::Empty),
                      field("recordBase64", &VFO::RecordBase64), field("channel", &VFO::Record)};
  }
};

// What previewVFO changes. JSON: band, side, channel (a channel edit whose number is
// ignored).
struct VFOEdit {
  std::int64_t Band = 0;
  std::int64_t Side = 0;
  ChannelEdit Channel;
};

// The 14 records in the order 0A, 0B, 1A, … 6B. A record that is erased or does not
// decode is shown as empty, not as an error.
Result<std::vector<VFO>> DecodeVFOs(std::span<const std::uint8_t> region, std::span<const std::uint8_t> attributes);

struct VFOPatch {
  Bytes Region;
  Bytes Attributes;  // as long as the attribute bytes given
};

// The whole channel edit applied to one record (an erased record starts from zero
// bytes) and the band's attribute made to name the band, keeping its high nibble.
Result<VFOPatch> PatchVFO(std::span<const std::uint8_t> region, std::span<const std::uint8_t> attributes,
                          const VFOEdit& edit);

}  // namespace cps
