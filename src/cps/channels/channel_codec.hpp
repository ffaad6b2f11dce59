#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>

#include "cps/channels/channel_tone.hpp"
#include "cps/core/error.hpp"
#include "cps/core/le_view.hpp"
#include "cps/core/record_fields.hpp"

// The 64-byte channel record and its one-byte channel attribute.
//
// Record layout (little-endian): 0 receive frequency /10 Hz (0 and 0xFFFFFFFF: no
// channel), 4 offset /10 Hz, 8 aprsPtt, 9 aprsTxChannel, 10/11 rx/tx tone kind,
// 12 direction (low nibble), 13 narrow, 14 step index, 15 scrambler, 16 power,
// 17 busyLockout, 18 reverse, 19 signaling, 20 pttId, 21 audio, 22 scanList,
// 23 squelch, 24..39 name, 40/44 rx/tx tone value, 48..59 reserved,
// 60 signalingSystem, 61 aprsReceive, 62..63 reserved.
// Edits change only the named bytes and bits: reserved bytes, the high nibble of
// byte 12 and bits 1..7 of bytes 18 and 19 survive every edit. busyLockout and
// aprsReceive read as on when their byte is non-zero, so turning one off clears its
// byte; turning it on sets bit 0 and keeps the others.
//
// Attribute: 0xFF empty; low nibble 0..6 the band of a used slot; anything else is
// abnormal. The high nibble is kept by the writers that start from an attribute.
namespace cps {

inline constexpr int kChannelCount = 999;
inline constexpr std::size_t kChannelRecordBytes = 64;
inline constexpr std::size_t kChannelNameBytes = 16;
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

// A decoded channel record. Byte fields are shown raw, unchecked.
struct Channel {
  std::int64_t Number = 0;
  std::uint64_t FrequencyHz = 0;
  std::string Frequency;
  std::uint64_t OffsetHz = 0;
  std::int64_t Direction = 0;  // the whole byte 12
  std::string Name;
  std::int64_t Band = 0;
  std::string BandName;
  bool Narrow = false;
  std::int64_t Step = 0;
  std::int64_t StepHz = 0;
  std::int64_t Scrambler = 0;
  std::int64_t Power = 0;
  bool BusyLockout = false;
  bool Reverse = false;
  bool Signaling = false;
  std::int64_t PTTID = 0;
  std::int64_t Audio = 0;
  std::int64_t ScanList = 0;
  std::int64_t Squelch = 0;
  Tone RxTone;
  Tone TxTone;
  std::int64_t SignalingSystem = 0;
  std::int64_t AprsPTT = 0;
  std::int64_t AprsTxChannel = 0;
  bool AprsReceive = false;
  std::string ToneSummary;  // the receive-tone summary

  static constexpr auto fields() {
    return std::tuple{
        field("number", &Channel::Number),
        field("frequencyHz", &Channel::FrequencyHz),
        field("frequency", &Channel::Frequency),
        field("offsetHz", &Channel::OffsetHz),
        field("direction", &Channel::Direction),
        field("name", &Channel::Name),
        field("band", &Channel::Band),
        field("bandName", &Channel::BandName),
        field("narrow", &Channel::Narrow),
        field("step", &Channel::Step),
        field("stepHz", &Channel::StepHz),
        field("scrambler", &Channel::Scrambler),
        field("power", &Channel::Power),
        field("busyLockout", &Channel::BusyLockout),
        field("reverse", &Channel::Reverse),
        field("signaling", &Channel::Signaling),
        field("pttId", &Channel::PTTID),
        field("audio", &Channel::Audio),
        field("scanList", &Channel::ScanList),
        field("squelch", &Channel::Squelch),
        field("rxTone", &Channel::RxTone),
        field("txTone", &Channel::TxTone),
        field("signalingSystem", &Channel::SignalingSystem),
        field("aprsPtt", &Channel::AprsPTT),
        field("aprsTxChannel", &Channel::AprsTxChannel),
        field("aprsReceive", &Channel::AprsReceive),
        field("tone", &Channel::ToneSummary),
    };
  }
};

// What a channel edit sets. Number names the target slot and is never written into
// the record.
struct ChannelEdit {
  std::int64_t Number = 0;
  std::uint64_t FrequencyHz = 0;
  std::string Name;
  std::uint64_t OffsetHz = 0;
  std::int64_t Direction = 0;
  bool Narrow = false;
  std::int64_t Step = 0;
  std::int64_t Scrambler = 0;
  std::int64_t Power = 0;
  bool BusyLockout = false;
  bool Reverse = false;
  bool Signaling = false;
  std::int64_t PTTID = 0;
  std::int64_t Audio = 0;
  std::int64_t ScanList = 0;
  std::int64_t Squelch = 0;
  Tone RxTone;
  Tone TxTone;
  std::int64_t SignalingSystem = 0;
  std::int64_t AprsPTT = 0;
  std::int64_t AprsTxChannel = 0;
  bool AprsReceive = false;

  static constexpr auto fields() {
    return std::tuple{
        field("number", &ChannelEdit::Number),
        field("frequencyHz", &ChannelEdit::FrequencyHz),
        field("name", &ChannelEdit::Name),
        field("offsetHz", &ChannelEdit::OffsetHz),
        field("direction", &ChannelEdit::Direction),
        field("narrow", &ChannelEdit::Narrow),
        field("step", &ChannelEdit::Step),
        field("scrambler", &ChannelEdit::Scrambler),
        field("power", &ChannelEdit::Power),
        field("busyLockout", &ChannelEdit::BusyLockout),
        field("reverse", &ChannelEdit::Reverse),
        field("signaling", &ChannelEdit::Signaling),
        field("pttId", &ChannelEdit::PTTID),
        field("audio", &ChannelEdit::Audio),
        field("scanList", &ChannelEdit::ScanList),
        field("squelch", &ChannelEdit::Squelch),
        field("rxTone", &ChannelEdit::RxTone),
        field("txTone", &ChannelEdit::TxTone),
        field("signalingSystem", &ChannelEdit::SignalingSystem),
        field("aprsPtt", &ChannelEdit::AprsPTT),
        field("aprsTxChannel", &ChannelEdit::AprsTxChannel),
        field("aprsReceive", &ChannelEdit::AprsReceive),
    };
  }

  // Reads the described keys from a JSON object into a zero edit and recomputes the
  // name, display and validity of both tones from their kind and value.
  static Result<ChannelEdit> fromJson(const nlohmann::ordered_json& object);
};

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
