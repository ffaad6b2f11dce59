#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cps/channels/channel_fields.hpp"
#include "cps/channels/channel_tone.hpp"
#include "cps/core/error.hpp"
#include "cps/core/le_view.hpp"

// The 64-byte channel record and its one-byte channel attribute.
//
// The record's fields, their bytes, codecs and JSON keys are the table in
// channel_fields.hpp. Edits change only their fields' bytes and bits: reserved bytes,
// the high nibble of byte 12 and bits 1..7 of bytes 18 and 19 survive every edit, as
// do bits 1..7 of bytes 17 and 61 while their flag is turned on.
//
// Attribute: 0xFF empty; low nibble 0..6 the band of a used slot; anything else is
// abnormal. The high nibble is kept by the writers that start from an attribute.
namespace cps {

inline constexpr int kChannelCount = 999;
inline constexpr std::uint8_t kEmptyChannelAttribute = 0xFF;
// The farthest transmit may lie from receive: the offset word counts 10 Hz units.
inline constexpr std::uint64_t kMaxChannelOffsetHz = 99999990;

// Whether the attribute marks a used slot (not 0xFF, low nibble 0..6).
bool isUsedChannelAttribute(std::uint8_t attribute);
// The band index of an attribute: its low nibble.
int attributeBand(std::uint8_t attribute);

// One row of the band table; both ends inclusive.
struct ChannelBand {
  std::uint64_t LowestHz;
  std::uint64_t HighestHz;
  std::string_view Name;
};

// The seven channel bands, indexed by band number.
std::span<const ChannelBand> ChannelBands();
// The first band whose range holds the frequency; none outside every band.
std::optional<int> LookupBand(std::uint64_t hz);
// The band's display name; "未知" for 7 and above.
std::string_view bandName(int band);

// Passes for slot numbers 1..999, else "信道编号必须在 1..999".
Result<void> checkChannelNumber(std::int64_t number);

// The starting point of a slot built from nothing: 145.5 MHz, high power, scan list
// none, squelch 1, every other field zero.
ChannelEdit NewChannelTemplate();

// Field drafts: ChannelEdit JSON key to raw JSON value.
using ChannelFieldMap = std::map<std::string, nlohmann::ordered_json, std::less<>>;

// The decoded channel of slot `number` from its record and attribute. Fails for a bad
// number, a record that is not 64 bytes and an empty frequency word; out-of-range
// bytes still decode.
Result<Channel> DecodeChannel(std::int64_t number, std::span<const std::uint8_t> record, std::uint8_t attribute);

// A copy of `record` with the drafted fields applied; an empty map returns the record
// unchanged. Null values, wrong types and unknown keys are refused.
Result<Bytes> ApplyChannelChanges(std::span<const std::uint8_t> record, const ChannelFieldMap& changes);

// A copy of `record` with the edit applied and validated: every field when
// `presentKeys` is null, else only the keys present in it (all of which must be known
// edit keys). The attribute is not the codec's business.
Result<Bytes> applyChannelFields(std::span<const std::uint8_t> record, const ChannelFieldMap* presentKeys,
                                 const ChannelEdit& edit);

// The 16-byte name field: GBK bytes, zero-padded.
Result<Bytes> EncodeName(std::string_view text);
// The name up to the first 0x00 or 0xFF, reading ASCII and the GB2312 double-byte
// range; other bytes show as "?".
std::string DecodeName(std::span<const std::uint8_t> bytes);

// MHz with five decimals: 430025000 gives "430.02500".
std::string FormatFrequency(std::uint64_t hz);

// The receive-tone summary of a 64-byte record.
std::string toneSummary(std::span<const std::uint8_t> record);

}  // namespace cps
