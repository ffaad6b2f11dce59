/*
 * Decodes the broadcast receiver's banks into records and writes single edits back as a new copy
 * of the region. Two constant tables drive it: one places each band's bank and bounds its
 * frequencies, the other says which bands a receiver chip handles. Bank reads and both patch
 * functions first resolve chip and band through these tables, then turn the bank's absolute
 * address into an offset within the region. A patch checks each requested value before storing it
 * in the copy, so a failed edit yields an error and leaves the caller's bytes as they were.
 */
#include "cps/config/broadcast.hpp"

#include <algorithm>
#include <array>

#include "cps/core/format.hpp"
#include "cps/core/utf8.hpp"
#include "cps/text/ascii_text.hpp"

namespace cps {
namespace {

// Stations include the VFO entry, so they are presets plus one, and the length is header plus
// stations: for FM 8 + 33 * 8 = 272, for SW 8 + 129 * 8 = 1040. Change the counts and the length
// together, as the bounds check in DecodeRadioBank relies on the length.
constexpr RadioBankInfo kBanks[] = {
    {"fm", "FM", 0x12100, 33, 32, 272, 76'000'000, 108'000'000},
    {"lw", "LW", 0x12300, 33, 32, 272, 150'000, 520'000},
    {"mw", "MW", 0x12500, 33, 32, 272, 520'000, 1'800'000},
    {"sw", "SW", 0x12700, 129, 128, 1040, 1'800'000, 30'000'000},
};

// Built on the first call because the rows own strings and vectors. The static array outlives the
// call, so the spans and pointers handed out from it stay usable.
const std::array<RadioChip, 2>& chipTable() {
  static const std::array<RadioChip, 2> chips = {
      RadioChip{"si4732", "Si4732", {"fm", "lw", "mw", "sw"}},
      RadioChip{"bk1080", "BK1080", {"fm"}},
  };
  return chips;
}

constexpr std::string_view kDefaultChip = "si4732";
constexpr std::string_view kFmBand = "fm";
constexpr std::string_view kBk1080 = "bk1080";

// Indexed by the step bytes of the bank header; AM and SSB share the second table.
constexpr std::array<std::uint32_t, 3> kFmStepsHz = {50'000, 100'000, 200'000};
constexpr std::array<std::uint32_t, 3> kAmSsbStepsHz = {1'000, 5'000, 10'000};
// Indexed by the stored demodulation byte; entry 0 also serves bytes above 3.
constexpr std::array<std::string_view, 4> kDemodulationNames = {"unknown", "AM", "LSB", "USB"};

// Station record.
constexpr std::size_t kFrequencyAt = 0;
constexpr std::size_t kDemodulationAt = 4;
// Decoded for display only; no patch writes this byte, so it keeps its stored value.
constexpr std::size_t kReservedAt = 5;
constexpr std::size_t kBfoAt = 6;
// A word of all ones marks an empty station, just as a zero word does.
constexpr std::uint32_t kErasedFrequency = 0xFFFFFFFF;
constexpr int kReceiverBfoLimit = 16383;
// The largest multiple of 10 within the receiver limit of 16383, since edits in Hz must be
// multiples of 10.
constexpr std::int64_t kEditableBfoLimit = 16380;

// The channel index's upper bound is the bank's last preset.
constexpr int kLastPreset = -1;

// Ties one header byte to its field in the edit and in the decoded header, so decoding and
// patching walk the same table and cannot disagree on the layout.
struct HeaderMember {
  std::string_view name;
  std::size_t byte;
  // Highest value an edit may store; decoding does not apply it. kLastPreset stands for a limit
  // that depends on the bank.
  int max;
  std::optional<std::int64_t> RadioHeaderEdit::*edit;
  int RadioHeader::*decoded;
  // Edits of this member are refused when the chip is bk1080.
  bool unverifiedOnBk1080;
};

constexpr HeaderMember kHeaderMembers[] = {
    {"模式", 0, 1, &RadioHeaderEdit::mode, &RadioHeader::mode, false},
    {"信道索引", 1, kLastPreset, &RadioHeaderEdit::channelIndex, &RadioHeader::channelIndex, false},
    {"AGC", 2, 37, &RadioHeaderEdit::agc, &RadioHeader::agc, true},
    {"FM 步进", 3, 2, &RadioHeaderEdit::fmStep, &RadioHeader::fmStep, false},
    {"AM 步进", 4, 2, &RadioHeaderEdit::amStep, &RadioHeader::amStep, true},
    {"SSB 步进", 5, 2, &RadioHeaderEdit::ssbStep, &RadioHeader::ssbStep, true},
    {"AM 带宽", 6, 6, &RadioHeaderEdit::amBandwidth, &RadioHeader::amBandwidth, true},
    {"SSB 带宽", 7, 5, &RadioHeaderEdit::ssbBandwidth, &RadioHeader::ssbBandwidth, true},
};

// A step index above the table's end counts as its last entry.
std::uint32_t stepHz(std::span<const std::uint32_t> steps, int index) {
  // Header bytes reach here unchecked, so the index is clamped: an FM step byte of 255 gives entry
  // 2, 200000 Hz.
  return steps[std::min<std::size_t>(static_cast<std::size_t>(index), steps.size() - 1)];
}

// The region starts at kBroadcastAddress: the FM bank at 0x12100 begins at offset 0x100.
std::size_t regionOffset(const RadioBankInfo& bank) { return bank.address - kBroadcastAddress; }

// Index 0 is the VFO station right after the header. FM station 1 lies at 256 + 8 + 8 = 272. The
// index must already be checked, as a negative one would wrap in the cast.
std::size_t stationOffset(const RadioBankInfo& bank, std::int64_t index) {
  return regionOffset(bank) + kRadioHeaderBytes + static_cast<std::size_t>(index) * kRadioStationBytes;
}

// An unknown chip or band gives false. The band must also exist in the bank table, which lets
// bankOfChip return its lookup without a null check.
bool chipHasBand(std::string_view chip, std::string_view band) {
  const RadioChip* found = findRadioChip(chip);
  return found != nullptr && findRadioBank(band) != nullptr && std::ranges::find(found->bands, band) != found->bands.end();
}

Result<const RadioBankInfo*> bankOfChip(std::string_view chip, std::string_view band) {
  if (!chipHasBand(chip, band)) return fail(errorf("接收芯片 %q 不支持频段 %q", chip, band));
  return findRadioBank(band);
}

// The record counts in units of 10 Hz, so 98500000 Hz is stored as 9850000. Zero skips the range
// check because it empties the station.
Result<void> applyFrequency(LeView station, const RadioBankInfo& bank, std::uint64_t hz) {
  if (hz % 10 != 0) return fail(Error::plain("广播频率必须是 10 Hz 的整倍数"));
  if (hz != 0 && (hz < bank.minHz || hz > bank.maxHz)) {
    return fail(errorf("%s CPS 范围是 %d..%d Hz", bank.label, bank.minHz, bank.maxHz));
  }
  station.setU32(kFrequencyAt, static_cast<std::uint32_t>(hz / 10));
  return {};
}

// Accepts only the values that have a real name in kDemodulationNames; 0 can be read but not
// written.
Result<void> applyDemodulation(LeView station, const RadioBankInfo& bank, std::int64_t demodulation) {
  if (bank.band == kFmBand) return fail(Error::plain("FM 广播记录不提供 AM/SSB 模式编辑"));
  if (demodulation < 1 || demodulation > 3) return fail(Error::plain("AM/LSB/USB 解调值必须在 1..3"));
  station.setU8(kDemodulationAt, static_cast<std::uint8_t>(demodulation));
  return {};
}

// Both forms fill the same 16 bits, hence only one may be given. The raw form takes any bit
// pattern, while the Hz form is limited to what the receiver range and 10 Hz steps allow.
Result<void> applyBfo(LeView station, const RadioBankInfo& bank, const RadioStationEdit& edit) {
  if (!edit.bfoRaw && !edit.bfoHz) return {};
  if (edit.bfoRaw && edit.bfoHz) return fail(Error::plain("BFO 原值和 BFO Hz 不能同时提供"));
  if (bank.band == kFmBand) return fail(Error::plain("FM 广播记录不提供 BFO 编辑"));
  if (edit.bfoRaw && (*edit.bfoRaw < 0 || *edit.bfoRaw > 0xFFFF)) return fail(Error::plain("BFO 原值必须在 0..65535"));
  if (edit.bfoHz && (*edit.bfoHz % 10 != 0 || *edit.bfoHz < -kEditableBfoLimit || *edit.bfoHz > kEditableBfoLimit)) {
    return fail(Error::plain("BFO 必须是 -16380..16380 Hz 的 10 Hz 整倍数"));
  }
  // The cast keeps the low 16 bits, so -10 Hz is stored as 0xFFF6 and reads back as -10 through
  // the int16_t cast in DecodeRadioStation.
  station.setU16(kBfoAt, static_cast<std::uint16_t>(edit.bfoRaw ? *edit.bfoRaw : *edit.bfoHz));
  return {};
}

Error bk1080Unverified() { return Error::plain("BK1080 的 AM/SSB/AGC 头部字段未经验证，不能编辑"); }

}  // namespace

std::span<const RadioBankInfo> radioBankTable() { return kBanks; }

// Points into the constant table, so the caller must not free the result.
const RadioBankInfo* findRadioBank(std::string_view band) {
  auto row = std::ranges::find(kBanks, band, &RadioBankInfo::band);
  return row == std::end(kBanks) ? nullptr : &*row;
}

std::span<const RadioChip> radioChips() { return chipTable(); }

const RadioChip* findRadioChip(std::string_view id) {
  auto row = std::ranges::find(chipTable(), id, &RadioChip::id);
  return row == chipTable().end() ? nullptr : &*row;
}

// Chip lookups compare exactly, so text from outside needs this step first.
std::string normalizeChip(std::string_view text) {
  std::string chip = asciiLower(utf8::trimWhiteSpace(text));
  return chip.empty() ? std::string(kDefaultChip) : chip;
}

// Damaged or erased content is reported through flags rather than as an error; only a wrong record
// length or an unknown band fails.
Result<RadioStation> DecodeRadioStation(std::span<const std::uint8_t> record, std::string_view band, int index) {
  if (record.size() != kRadioStationBytes) return fail(errorf("广播台位记录长度应为 %d B", kRadioStationBytes));
  const RadioBankInfo* bank = findRadioBank(band);
  if (bank == nullptr) return fail(errorf("未知广播频段 %q", band));
  ConstLeView view(record);
  const std::uint32_t word = view.u32(kFrequencyAt);
  RadioStation s;
  s.index = index;
  s.isVfo = index == 0;
  // Widened before multiplying, since the erased word times 10 exceeds 32 bits.
  s.frequencyHz = std::uint64_t{word} * 10;
  s.demodulation = view.u8(kDemodulationAt);
  // FM ignores the demodulation byte for the name, though the raw number is still reported.
  if (band == kFmBand) {
    s.mode = "FM";
  } else {
    s.mode = kDemodulationNames[s.demodulation < static_cast<int>(kDemodulationNames.size()) ? s.demodulation : 0];
  }
  s.bfoRaw = view.u16(kBfoAt);
  s.bfoHz = static_cast<std::int16_t>(s.bfoRaw);
  // Integer division drops the last digit towards zero: 1234 becomes 1230 and -1234 becomes -1230.
  s.bfoEffectiveHz = s.bfoHz / 10 * 10;
  s.bfoInReceiverRange = s.bfoHz >= -kReceiverBfoLimit && s.bfoHz <= kReceiverBfoLimit;
  s.reserved = view.u8(kReservedAt);
  s.empty = word == 0 || word == kErasedFrequency;
  s.inCpsRange = s.frequencyHz >= bank->minHz && s.frequencyHz <= bank->maxHz;
  return s;
}

Result<RadioHeader> DecodeRadioHeader(std::span<const std::uint8_t> header, std::string_view band, std::string_view chip) {
  if (!chipHasBand(chip, band)) return fail(Error::plain("接收芯片不支持该频段"));
  if (header.size() < kRadioHeaderBytes) return fail(Error::plain("广播头部不足 8 B"));
  RadioHeader h;
  // Bytes are taken as stored, even above the limits that edits must meet.
  for (const HeaderMember& member : kHeaderMembers) h.*member.decoded = header[member.byte];
  h.fmStepHz = stepHz(kFmStepsHz, h.fmStep);
  h.amStepHz = stepHz(kAmSsbStepsHz, h.amStep);
  h.ssbStepHz = stepHz(kAmSsbStepsHz, h.ssbStep);
  return h;
}

Result<RadioBank> DecodeRadioBank(std::span<const std::uint8_t> region, std::string_view chip, std::string_view band) {
  CPS_ASSIGN_OR_RETURN(auto&& bank, bankOfChip(chip, band));
  const RadioBankInfo& info = *bank;
  // Covers the header and every station of the bank, so the slices taken below stay inside the
  // region.
  if (regionOffset(info) + info.length > region.size()) return fail(errorf("广播区域不含 %s 银行", band));
  auto header = DecodeRadioHeader(region.subspan(regionOffset(info), kRadioHeaderBytes), band, chip);
  if (!header) return fail(header.error());
  RadioBank out{.chip = std::string(chip),
                .band = std::string(band),
                .label = std::string(info.label),
                .offset = info.address,
                .count = info.stations,
                .presetCount = info.presets,
                .length = info.length,
                .minHz = info.minHz,
                .maxHz = info.maxHz,
                .header = *header,
                .stations = {},
                .vfo = {},
                .presets = {}};
  for (int index = 0; index < info.stations; ++index) {
    CPS_ASSIGN_OR_RETURN(auto&& station, DecodeRadioStation(region.subspan(stationOffset(info, index), kRadioStationBytes), band, index));
    out.stations.push_back(std::move(station));
  }
  // Relies on each bank having at least one station, which the table guarantees.
  out.vfo = out.stations.front();
  out.presets.assign(out.stations.begin() + 1, out.stations.end());
  return out;
}

// Needs the region to reach only to the end of the addressed station, not of the whole bank.
Result<Bytes> PatchRadioStation(std::span<const std::uint8_t> region, std::string_view chip, std::string_view band,
                                const RadioStationEdit& edit) {
  CPS_ASSIGN_OR_RETURN(auto&& bank, bankOfChip(chip, band));
  const RadioBankInfo& info = *bank;
  // Must come before stationOffset, which casts the index to an unsigned type.
  if (edit.index < 0 || edit.index >= info.stations) return fail(errorf("广播台位索引必须在 0..%d", info.stations - 1));
  const std::size_t at = stationOffset(info, edit.index);
  if (at + kRadioStationBytes > region.size()) return fail(Error::plain("广播台位超出区域"));

  Bytes copy(region.begin(), region.end());
  // The view writes through to the copy, so the apply functions change the result directly.
  LeView station = LeView(copy).sub(at, kRadioStationBytes);
  if (edit.frequencyHz) {
    CPS_TRY(applyFrequency(station, info, *edit.frequencyHz));
  }
  if (edit.demodulation) {
    CPS_TRY(applyDemodulation(station, info, *edit.demodulation));
  }
  CPS_TRY(applyBfo(station, info, edit));
  return copy;
}

Result<Bytes> PatchRadioHeader(std::span<const std::uint8_t> region, std::string_view chip, std::string_view band,
                               const RadioHeaderEdit& edit) {
  CPS_ASSIGN_OR_RETURN(auto&& bank, bankOfChip(chip, band));
  const RadioBankInfo& info = *bank;
  if (regionOffset(info) + kRadioHeaderBytes > region.size()) return fail(Error::plain("广播头部超出区域"));
  // Checked for all members before anything is copied; mode, channel index and FM step remain
  // editable on this chip.
  if (chip == kBk1080) {
    for (const HeaderMember& member : kHeaderMembers) {
      if (member.unverifiedOnBk1080 && edit.*member.edit) return fail(bk1080Unverified());
    }
  }
  Bytes copy(region.begin(), region.end());
  for (const HeaderMember& member : kHeaderMembers) {
    const std::optional<std::int64_t>& value = edit.*member.edit;
    // An absent value keeps its byte, even one that would fail the limit below.
    if (!value) continue;
    // The channel index counts presets from zero without the VFO, so it ends at 31 for FM and 127
    // for SW.
    const int max = member.max == kLastPreset ? info.presets - 1 : member.max;
    if (*value < 0 || *value > max) return fail(errorf("%s 必须在 %d..%d", member.name, 0, max));
    copy[regionOffset(info) + member.byte] = static_cast<std::uint8_t>(*value);
  }
  return copy;
}

}  // namespace cps
