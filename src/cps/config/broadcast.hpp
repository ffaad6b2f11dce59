/*
 * Declares the records and functions through which the broadcast region is read and edited.
 * Constant rows describe banks and chips; decoding combines them with the region's bytes into a
 * RadioBank holding the header and its stations. Edits travel the other way as records of optional
 * values, where an absent value leaves the stored bytes alone. The patch functions return a full
 * new region, so several edits are chained by passing each result to the next call.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cps/core/error.hpp"
#include "cps/core/le_view.hpp"
#include "cps/core/record_fields.hpp"

// The broadcast receiver's banks in the `broadcast` region: per band an 8-byte header
// and a list of 8-byte stations (the band's VFO station, then the presets).
namespace cps {

// Absolute address of the region's first byte; subtract it from a bank's address to index the
// region.
inline constexpr std::uint32_t kBroadcastAddress = 0x12000;
inline constexpr std::size_t kRadioHeaderBytes = 8;
inline constexpr std::size_t kRadioStationBytes = 8;

// One row of the bank table; addresses are absolute.
struct RadioBankInfo {
  // Lookup key, compared exactly; the label is for messages and display.
  std::string_view band;
  std::string_view label;
  std::uint32_t address;
  // Includes the VFO station, so it is one more than the presets.
  int stations;
  int presets;
  // Bytes of the header and all stations together.
  std::size_t length;
  // Both bounds are inclusive, and neighbouring bands can share one: 520000 Hz is valid in LW and
  // in MW.
  std::uint64_t minHz;
  std::uint64_t maxHz;
};

std::span<const RadioBankInfo> radioBankTable();
// The bank of `band` (exact, lower-case), or nullptr.
const RadioBankInfo* findRadioBank(std::string_view band);

// A receiver chip and its bands, in their fixed order.
struct RadioChip {
  std::string id;
  std::string label;
  // Holds the same keys as RadioBankInfo::band; a band missing here is refused for this chip even
  // though its bank exists.
  std::vector<std::string> bands;

  // Pairs each name with its member. A new member has to be added here as well to appear in the
  // list.
  static constexpr auto fields() {
    return std::tuple{field("id", &RadioChip::id), field("label", &RadioChip::label), field("bands", &RadioChip::bands)};
  }
};

std::span<const RadioChip> radioChips();
// The chip named `id` (already normalized), or nullptr.
const RadioChip* findRadioChip(std::string_view id);
// Trimmed and lower-cased; empty means "si4732".
std::string normalizeChip(std::string_view text);

// The first eight members are the header bytes as stored, in byte order, and may exceed the limits
// that RadioHeaderEdit has to meet.
struct RadioHeader {
  int mode = 0;
  // Zero-based among the presets, so value 0 means the station with index 1.
  int channelIndex = 0;
  int agc = 0;
  int fmStep = 0;
  int amStep = 0;
  int ssbStep = 0;
  int amBandwidth = 0;
  int ssbBandwidth = 0;
  // Looked up from fmStep; an index past the table's end gives the last step, 200000 Hz.
  std::uint32_t fmStepHz = 0;
  std::uint32_t amStepHz = 0;
  std::uint32_t ssbStepHz = 0;
  std::uint32_t amBandwidthHz = 0;
  std::uint32_t ssbBandwidthHz = 0;

  static constexpr auto fields() {
    return std::tuple{field("mode", &RadioHeader::mode),
                      field("channelIndex", &RadioHeader::channelIndex),
                      field("agc", &RadioHeader::agc),
                      field("fmStep", &RadioHeader::fmStep),
                      field("amStep", &RadioHeader::amStep),
                      field("ssbStep", &RadioHeader::ssbStep),
                      field("amBandwidth", &RadioHeader::amBandwidth),
                      field("ssbBandwidth", &RadioHeader::ssbBandwidth),
                      field("fmStepHz", &RadioHeader::fmStepHz),
                      field("amStepHz", &RadioHeader::amStepHz),
                      field("ssbStepHz", &RadioHeader::ssbStepHz),
                      field("amBandwidthHz", &RadioHeader::amBandwidthHz),
                      field("ssbBandwidthHz", &RadioHeader::ssbBandwidthHz)};
  }
};

// One decoded 8-byte record. Raw values stand beside the derived ones, so odd content stays
// visible instead of being corrected.
struct RadioStation {
  int index = 0;
  // True just for index 0, the bank's first station.
  bool isVfo = false;
  std::uint64_t frequencyHz = 0;
  // Stored byte, kept even when mode reads "unknown" or the band is FM.
  int demodulation = 0;
  std::string mode;
  // The same 16 bits as bfoHz, read without a sign: 65526 here is -10 there.
  std::uint16_t bfoRaw = 0;
  std::int16_t bfoHz = 0;
  // bfoHz cut to a multiple of 10 towards zero.
  int bfoEffectiveHz = 0;
  // Tests bfoHz before the cut, against -16383..16383 inclusive.
  bool bfoInReceiverRange = false;
  int reserved = 0;
  // Set when the frequency word is zero or all ones. The other members are still filled in, so
  // check this before using frequencyHz: an erased word gives 42949672950.
  bool empty = false;
  // False for an empty station, as neither 0 nor the erased frequency lies within a band's bounds.
  bool inCpsRange = false;

  static constexpr auto fields() {
    return std::tuple{field("index", &RadioStation::index),
                      field("isVfo", &RadioStation::isVfo),
                      field("frequencyHz", &RadioStation::frequencyHz),
                      field("demodulation", &RadioStation::demodulation),
                      field("mode", &RadioStation::mode),
                      field("bfoRaw", &RadioStation::bfoRaw),
                      field("bfoHz", &RadioStation::bfoHz),
                      field("bfoEffectiveHz", &RadioStation::bfoEffectiveHz),
                      field("bfoInReceiverRange", &RadioStation::bfoInReceiverRange),
                      field("reserved", &RadioStation::reserved),
                      field("empty", &RadioStation::empty),
                      field("inCpsRange", &RadioStation::inCpsRange)};
  }
};

// One bank, decoded for a given chip and band. The VFO and presets are copies of entries in
// stations, so changing one does not update the other.
struct RadioBank {
  std::string chip;
  std::string band;
  std::string label;
  // Absolute address from the bank table, not an offset into the region.
  std::uint32_t offset = 0;
  int count = 0;
  int presetCount = 0;
  std::size_t length = 0;
  std::uint64_t minHz = 0;
  std::uint64_t maxHz = 0;
  RadioHeader header;
  // Indexed by station number, with the VFO at 0.
  std::vector<RadioStation> stations;
  RadioStation vfo;
  // Shifted by one against stations: presets[0] has index 1.
  std::vector<RadioStation> presets;

  static constexpr auto fields() {
    return std::tuple{field("chip", &RadioBank::chip),         field("band", &RadioBank::band),
                      field("label", &RadioBank::label),       field("offset", &RadioBank::offset),
                      field("count", &RadioBank::count),       field("presetCount", &RadioBank::presetCount),
                      field("length", &RadioBank::length),     field("minHz", &RadioBank::minHz),
                      field("maxHz", &RadioBank::maxHz),       field("header", &RadioBank::header),
                      field("stations", &RadioBank::stations), field("vfo", &RadioBank::vfo),
                      field("presets", &RadioBank::presets)};
  }
};

// Integers are wide so that an out-of-range value gets the codec's own message.
struct RadioStationEdit {
  // Station number as in RadioStation::index, so 0 edits the VFO.
  std::int64_t index = 0;
  // In Hz, a multiple of 10 within the band's bounds, or 0 to empty the station.
  std::optional<std::uint64_t> frequencyHz = std::nullopt;
  // 1 for AM, 2 for LSB, 3 for USB; refused on the FM band.
  std::optional<std::int64_t> demodulation = std::nullopt;
  // Give this or bfoHz, not both. It accepts 0..65535 and so can store offsets that bfoHz refuses,
  // such as 16383.
  std::optional<std::int64_t> bfoRaw = std::nullopt;
  std::optional<std::int64_t> bfoHz = std::nullopt;

  static constexpr auto fields() {
    return std::tuple{field("index", &RadioStationEdit::index), field("frequencyHz", &RadioStationEdit::frequencyHz),
                      field("demodulation", &RadioStationEdit::demodulation),
                      field("bfoRaw", &RadioStationEdit::bfoRaw), field("bfoHz", &RadioStationEdit::bfoHz)};
  }
};

// Values are the stored indexes, not Hz. One value out of range fails the whole edit.
struct RadioHeaderEdit {
  std::optional<std::int64_t> mode = std::nullopt;
  std::optional<std::int64_t> channelIndex = std::nullopt;
  std::optional<std::int64_t> agc = std::nullopt;
  std::optional<std::int64_t> fmStep = std::nullopt;
  std::optional<std::int64_t> amStep = std::nullopt;
  std::optional<std::int64_t> ssbStep = std::nullopt;
  std::optional<std::int64_t> amBandwidth = std::nullopt;
  std::optional<std::int64_t> ssbBandwidth = std::nullopt;

  static constexpr auto fields() {
    return std::tuple{field("mode", &RadioHeaderEdit::mode),
                      field("channelIndex", &RadioHeaderEdit::channelIndex),
                      field("agc", &RadioHeaderEdit::agc),
                      field("fmStep", &RadioHeaderEdit::fmStep),
                      field("amStep", &RadioHeaderEdit::amStep),
                      field("ssbStep", &RadioHeaderEdit::ssbStep),
                      field("amBandwidth", &RadioHeaderEdit::amBandwidth),
                      field("ssbBandwidth", &RadioHeaderEdit::ssbBandwidth)};
  }
};

// The record must be exactly kRadioStationBytes long. The index is not checked; it only labels the
// result and sets isVfo.
Result<RadioStation> DecodeRadioStation(std::span<const std::uint8_t> record, std::string_view band, int index);
// Reads the first 8 bytes of the span and ignores the rest; a shorter span fails.
Result<RadioHeader> DecodeRadioHeader(std::span<const std::uint8_t> header, std::string_view band, std::string_view chip);
// The region must start at kBroadcastAddress and contain the whole bank.
Result<RadioBank> DecodeRadioBank(std::span<const std::uint8_t> region, std::string_view chip, std::string_view band);

// Copies of the region with one station or one bank header changed.
Result<Bytes> PatchRadioStation(std::span<const std::uint8_t> region, std::string_view chip, std::string_view band,
                                const RadioStationEdit& edit);
// For bk1080, setting AGC or an AM or SSB member fails, whatever the value.
Result<Bytes> PatchRadioHeader(std::span<const std::uint8_t> region, std::string_view chip, std::string_view band,
                               const RadioHeaderEdit& edit);

}  // namespace cps
