/*
 * Answers two questions from raw channel bytes: how many slots are in use, and whether a write
 * sets an APRS transmit target the firmware lacks. The count reads the attribute table from the
 * radio, while the check works only on the two byte blocks it is given and fails at the first
 * offending record.
 */
#include "cps/channel_storage.hpp"

#include <algorithm>

#include "cps/format.hpp"
#include "cps/memory_map.hpp"

namespace cps {

namespace {
// Attribute values 0..6 name the band of a used slot; anything else marks it free.
constexpr std::uint8_t kFirstUnusedAttribute = 7;

constexpr std::size_t kRecordBytes = 64;
constexpr std::size_t kAprsTxChannelOffset = 9;
constexpr std::uint8_t kAprsTxChannelA = 9;
constexpr std::uint8_t kAprsTxChannelB = 10;

bool holdsChannel(ConstLeView record) {
  auto word = record.u32(0);
  return word != 0 && word != 0xFFFFFFFF;
}

bool targetsChannelAB(ConstLeView record) {
  auto target = record.u8(kAprsTxChannelOffset);
  return target == kAprsTxChannelA || target == kAprsTxChannelB;
}

bool recordChanged(std::span<const std::uint8_t> before, std::span<const std::uint8_t> after, std::size_t offset) {
  // The size test comes first because the subspans below use one offset for both blocks and need
  // it to lie inside each.
  if (before.size() != after.size()) return true;
  return !std::ranges::equal(before.subspan(offset, kRecordBytes), after.subspan(offset, kRecordBytes));
}
}  // namespace

Result<int> CountSavedChannels(const Context& ctx, Radio& radio) {
  auto attributes = ReadAttributes(ctx, radio);
  if (!attributes) return fail(attributes.error());
  // Clamping to the table's size keeps a short attribute table from being read past its end.
  auto slots = std::span(*attributes).first(std::min<std::size_t>(kChannelCount, attributes->size()));
  return static_cast<int>(
      std::ranges::count_if(slots, [](std::uint8_t a) { return (a & 0x0F) < kFirstUnusedAttribute; }));
}

Result<void> ValidateAprsTxChannelRecords(const Radio& radio, std::span<const std::uint8_t> before,
                                          std::span<const std::uint8_t> after) {
  if (radio.AprsTxChannelABSupported()) return {};
  // Only whole records are examined: 130 bytes give offsets 0 and 64.
  for (std::size_t offset = 0; offset + kRecordBytes <= after.size(); offset += kRecordBytes) {
    ConstLeView record(after.subspan(offset, kRecordBytes));
    if (targetsChannelAB(record) && holdsChannel(record) && recordChanged(before, after, offset)) {
      return fail(Error::coded("aprs_tx_channel_unsupported",
                               formatMessage("固件 %s 不支持 APRS 对应信道 A/B。可选择当前信道或预置频率 1–8",
                                             radio.Version)));
    }
  }
  return {};
}

}  // namespace cps
