/*
 * Decodes the VFO region into one entry per band and side, and applies an edit to a single record.
 * The record layout itself is left to the channel codec; this code finds the record, handles
 * erased ones and looks after the attribute byte that a band's two sides share. A patch returns
 * fresh copies of both the region and the attributes, which belong together because one edit can
 * change both.
 */
#include "cps/channels/vfo_codec.hpp"

#include <algorithm>

#include "cps/core/format.hpp"

namespace cps {
namespace {

constexpr std::uint8_t kVfoErased = 0xFF;

std::span<const std::uint8_t> vfoRecordOf(std::span<const std::uint8_t> region, std::int64_t band, std::int64_t side) {
  // Band 3, side B is record 3 × 2 + 1 = 7 and starts at byte 448.
  return region.subspan(static_cast<std::size_t>(band * kVFOSideCount + side) * kChannelRecordBytes, kChannelRecordBytes);
}

bool vfoErased(std::span<const std::uint8_t> bytes) {
  return std::ranges::all_of(bytes, [](std::uint8_t b) { return b == kVfoErased; });
}

std::string vfoSideLabel(std::int64_t band, std::int64_t side) {
  return formatMessage("%c / %s", side == 0 ? 'A' : 'B', bandName(static_cast<int>(band)));
}

// The band's attribute naming `band` in its low nibble; an erased byte becomes the
// bare band index.
std::uint8_t vfoBandAttribute(std::uint8_t current, std::int64_t band) {
  // Masking the empty marker would carry its high nibble over as if it were stored settings.
  if (current == kEmptyChannelAttribute) return static_cast<std::uint8_t>(band);
  // The band is at most 6 and so fits the low nibble: 0x52 for band 3 becomes 0x53.
  return static_cast<std::uint8_t>((current & 0xF0) | band);
}

// PatchVFO calls this before vfoRecordOf, where a negative band or side would turn into a huge
// unsigned offset.
Result<void> vfoCheckPlace(std::int64_t band, std::int64_t side) {
  if (band < 0 || band >= kVFOBandCount) return fail(Error::plain("VFO 频段必须在 0..6"));
  if (side < 0 || side >= kVFOSideCount) return fail(Error::plain("VFO 侧必须在 A/B"));
  return {};
}

}  // namespace

Result<std::vector<VFO>> DecodeVFOs(std::span<const std::uint8_t> region, std::span<const std::uint8_t> attributes) {
  if (region.size() != kVFORegionBytes) return fail(errorf("VFO 区域长度应为 %d B", kVFORegionBytes));
  if (attributes.size() < kVFOAttributeBytes) {
    return fail(errorf("VFO 需要包含 7 个频段属性的 %d B 属性表", kVFOAttributeBytes));
  }
  std::vector<VFO> vfos;
  for (std::int64_t band = 0; band < kVFOBandCount; ++band) {
    const std::uint8_t attribute = attributes[kVFOAttributeOffset + static_cast<std::size_t>(band)];
    for (std::int64_t side = 0; side < kVFOSideCount; ++side) {
      VFO vfo{.Band = band, .Side = side, .Label = vfoSideLabel(band, side), .Empty = true, .RecordBase64 = {}, .Record = {}};
      auto record = vfoRecordOf(region, band, side);
      // An empty frequency word fails the decode as well.
      if (!vfoErased(record)) {
        // A VFO has no channel number, so a fixed 1 is passed to satisfy the decoder.
        if (auto channel = DecodeChannel(1, record, attribute)) {
          vfo.Empty = false;
          vfo.Record = std::move(*channel);
        }
      }
      vfos.push_back(std::move(vfo));
    }
  }
  return vfos;
}

Result<VFOPatch> PatchVFO(std::span<const std::uint8_t> region, std::span<const std::uint8_t> attributes,
                          const VFOEdit& edit) {
  if (region.size() != kVFORegionBytes) return fail(errorf("VFO 区域长度应为 %d B", kVFORegionBytes));
  if (attributes.size() < kVFOAttributeBytes) return fail(errorf("VFO 属性表至少需要 %d B", kVFOAttributeBytes));
  CPS_TRY(vfoCheckPlace(edit.Band, edit.Side));

  auto current = vfoRecordOf(region, edit.Band, edit.Side);
  // An erased record is not used as the base, because its 0xFF bytes could pass for stored values
  // wherever the edit keeps what was there.
  const Bytes start = vfoErased(current) ? Bytes(kChannelRecordBytes, 0x00) : Bytes(current.begin(), current.end());
  auto record = applyChannelFields(start, nullptr, edit.Channel);
  if (!record) return fail(record.error());

  VFOPatch patch{.Region = Bytes(region.begin(), region.end()), .Attributes = Bytes(attributes.begin(), attributes.end())};
  // `current` is a view into `region`, so the pointer difference is the record's offset, and it
  // holds equally for the copy in the patch.
  const auto offset = static_cast<std::size_t>(current.data() - region.data());
  std::ranges::copy(*record, patch.Region.begin() + static_cast<std::ptrdiff_t>(offset));
  std::uint8_t& attribute = patch.Attributes[kVFOAttributeOffset + static_cast<std::size_t>(edit.Band)];
  // This byte serves side A and side B alike, so editing one side also updates it for the other.
  attribute = vfoBandAttribute(attribute, edit.Band);
  return patch;
}

}  // namespace cps
