/*
 * Decodes the 4096-byte calibration sector and makes single-value edits to it, driven largely by
 * one table that gives an item's place, width, limits and mask. buildSpec fills the table once;
 * lookup, patching and validation all go through it, so a row settles both how an item is read and
 * how it may change. DecodeCalibration first reads values by fixed offsets, then fills `tuning`
 * from the table with the addresses and limits an editor needs. PatchCalibrationField picks the
 * item, and its patch method relies on entry for the limits before writing to a copy.
 * ValidateCalibrationEdit replays the same patch to judge an already edited sector.
 */
#include "cps/config/calibration.hpp"

#include <algorithm>

#include "cps/core/format.hpp"

namespace cps {
namespace {

// decodeBand indexes this by band number, so the order must match the order of the band records in
// the sector.
constexpr std::string_view kBandNames[kCalibrationBandCount] = {
    "25–76 MHz", "108–136 MHz", "136–174 MHz", "174–350 MHz", "350–400 MHz", "400–470 MHz", "470–580 MHz",
};

// Sector layout.
constexpr std::size_t kReceiveStride = 24;
// A receive record interleaves base and slope bytes from offset 0 to 11, so set 2 has its base at
// 4 and its slope at 5.
constexpr std::size_t kSquelchSets = 6;
constexpr std::size_t kNoiseBaseAt = 12;
constexpr std::size_t kNoiseSlopeAt = 14;
constexpr std::size_t kRssiZeroAt = 16;
// Seven 24-byte receive records end at 168, where the first amplifier record starts, and seven
// 16-byte amplifier records from there end at 280, where the battery words start. A changed stride
// or band count would make these areas overlap or leave a gap.
constexpr std::size_t kPaBiasAt = 168;
constexpr std::size_t kPaStride = 16;
// Nine bias bytes, three power levels by three frequency points, fill 168 to 176, so the gain is
// the tenth byte of the record.
constexpr std::size_t kPaGainAt = 177;
constexpr std::size_t kPowerLevels = 3;
constexpr std::size_t kFrequencyPoints = 3;
constexpr std::size_t kBatteryAt = 280;
constexpr std::size_t kBatteryThresholds = 6;
constexpr std::size_t kVoxOpenAt = 296;
constexpr std::size_t kVoxCloseAt = 320;
constexpr std::size_t kVoxLevels = 10;
constexpr std::uint16_t kVoxMask = 0x07FF;
constexpr std::size_t kMicGainAt = 344;
constexpr std::size_t kMicLevels = 5;
constexpr std::size_t kCrystalAt = 352;
constexpr std::size_t kBroadcastClockAt = 354;
constexpr std::size_t kAfGainAt = 358;
constexpr std::size_t kDacGainAt = 359;

constexpr std::string_view kSquelchSetNames[kSquelchSets] = {"RSSI 开启", "RSSI 关闭", "噪声开启",
                                                             "噪声关闭",  "毛刺开启",  "毛刺关闭"};
constexpr std::string_view kPowerLevelNames[kPowerLevels] = {"低功率", "高功率", "超高功率"};
constexpr std::string_view kFrequencyPointNames[kFrequencyPoints] = {"低频点", "中频点", "高频点"};
constexpr std::string_view kBatteryNotes[kBatteryThresholds] = {
    "ADC 首门限，参与欠压禁发。", "电量分档的 ADC 门限。", "电量分档的 ADC 门限。",
    "电量分档的 ADC 门限，也作为 7.60 V 的显示换算基准。", "电量分档的 ADC 门限。", "ADC 末门限，参与过压禁发。",
};

constexpr std::string_view kSquelchNote = "静噪 1–9 档采用基值 + 斜率 ×（档位 − 1），固件保留低 8 位。";
constexpr std::string_view kPaBiasNote = "固件在低、中、高频点间插值。调整会影响该频段和功率档的实际发射输出。";
constexpr std::string_view kVoxNote = "BK4829 的 11 位声控门限，影响此档的自动发射触发或结束。";
constexpr std::string_view kMicNote = "影响对应话筒档位的发射音频电平。";

constexpr std::string_view kRssiZeroId = "rssi-zero";

// Row order is also the order in which ValidateCalibrationEdit looks for a change. A negative
// minimum marks the stored value as signed, so it is more than a limit. This function must not
// call findCalibrationItem, which would re-enter the static it is initialising.
std::vector<CalibrationItem> buildSpec() {
  std::vector<CalibrationItem> rows;
  auto add = [&rows](std::string id, std::string_view group, std::string name, std::string_view note, std::size_t offset,
                     std::size_t stride, std::size_t size, std::int64_t min, std::int64_t max, std::uint16_t mask = 0) {
    rows.push_back({std::move(id), std::string(group), std::move(name), std::string(note), offset, stride, size, min, max,
                    mask});
  };
  add("rssi-zero", "接收显示", "接收 RSSI 零点", "零点增加 1，信号强度和频谱显示降低约 1 dB。", kRssiZeroAt, kReceiveStride,
      2, 128, 224);
  add("noise-base", "接收显示", "接收噪声分级基值", "用于根据 BK4829 的噪声读数判定接收质量等级。", kNoiseBaseAt,
      kReceiveStride, 1, 0, 255);
  add("noise-slope", "接收显示", "接收噪声分级斜率", "原厂用带符号的斜率计算四级噪声门限。", kNoiseSlopeAt,
      kReceiveStride, 1, -128, 127);
  for (std::size_t j = 0; j < kSquelchSets; ++j) {
    const std::string set(kSquelchSetNames[j]);
    add(formatMessage("squelch-%d-base", j), "静噪", set + "基值", kSquelchNote, 2 * j, kReceiveStride, 1, 0, 255);
    add(formatMessage("squelch-%d-slope", j), "静噪", set + "斜率", kSquelchNote, 2 * j + 1, kReceiveStride, 1, -128, 127);
  }
  for (std::size_t p = 0; p < kPowerLevels; ++p) {
    for (std::size_t q = 0; q < kFrequencyPoints; ++q) {
      // Runs from 0 to 8 with the frequency point changing fastest: p = 1 and q = 2 give 5, so
      // pa-bias-5 sits at 168 + 5 = 173 in band 0. decodeBand repeats this formula and must stay
      // in step.
      const std::size_t point = kFrequencyPoints * p + q;
      add(formatMessage("pa-bias-%d", point), "发射功放",
          std::string(kPowerLevelNames[p]) + " · " + std::string(kFrequencyPointNames[q]) + "偏置", kPaBiasNote,
          kPaBiasAt + point, kPaStride, 1, 1, 254);
    }
  }
  add("pa-gain", "发射功放", "PA 增益", "该功放寄存器值由本频段的三个功率档共用。", kPaGainAt, kPaStride, 1, 0, 63);
  // Ids count from 0 but displayed names from 1: battery-0 is threshold 1 at offset 280, and
  // battery-5 is threshold 6 at offset 290.
  for (std::size_t n = 0; n < kBatteryThresholds; ++n) {
    add(formatMessage("battery-%d", n), "电池 ADC", formatMessage("电池门限 %d", n + 1), kBatteryNotes[n],
        kBatteryAt + 2 * n, 0, 2, 1, 4095);
  }
  for (std::size_t n = 0; n < kVoxLevels; ++n) {
    add(formatMessage("vox-open-%d", n), "VOX 声控", formatMessage("VOX %d 档开启门限", n + 1), kVoxNote,
        kVoxOpenAt + 2 * n, 0, 2, 0, 2047, kVoxMask);
    add(formatMessage("vox-close-%d", n), "VOX 声控", formatMessage("VOX %d 档关闭门限", n + 1), kVoxNote,
        kVoxCloseAt + 2 * n, 0, 2, 0, 2047, kVoxMask);
  }
  for (std::size_t n = 0; n < kMicLevels; ++n) {
    add(formatMessage("mic-gain-%d", n), "对讲音频", formatMessage("话筒 %d 档增益", n + 1), kMicNote, kMicGainAt + n, 0,
        1, 0, 31);
  }
  add("af-gain", "对讲音频", "接收音频增益", "BK4829 接收音频增益，写入 REG48 的第 4–9 位。", kAfGainAt, 0, 1, 0, 63);
  add("dac-gain", "对讲音频", "接收 DAC 增益", "BK4829 接收音频 DAC 增益，写入 REG48 的低四位。", kDacGainAt, 0, 1, 0, 15);
  add("crystal", "参考时钟", "对讲晶振校正", "单位为 BK4829 REG3B 的步数，影响对讲收发频率。", kCrystalAt, 0, 2, -1000,
      1000);
  // The limits lie 5 % either side of 32768, rounded inward from 31129.6 and 34406.4. The positive
  // minimum keeps the word unsigned, which values above 32767 need.
  add("broadcast-clock", "参考时钟", "Si4732 广播参考时钟", "单位 Hz。Si4732 原厂默认 32768 Hz。", kBroadcastClockAt, 0, 2,
      31130, 34406);
  return rows;
}

bool isBatteryThreshold(std::size_t offset) {
  return offset >= kBatteryAt && offset < kBatteryAt + 2 * kBatteryThresholds;
}

// Clamps kWholeRadio (-1) to 0, because casting it to size_t would give a huge offset. For pa-gain
// in band 2 the result is 177 + 2 × 16 = 209.
std::size_t valueOffset(const CalibrationItem& item, int band) {
  return item.offset + static_cast<std::size_t>(std::max(band, 0)) * item.stride;
}

std::int64_t storedValue(const CalibrationItem& item, ConstLeView sector, std::size_t at) {
  // Items carry no sign flag, so the minimum decides: byte 0xFF reads as -1 when the minimum is
  // -128 and as 255 when it is 0.
  const bool isSigned = item.min < 0;
  if (item.size == 1) {
    const std::uint8_t byte = sector.u8(at);
    return isSigned ? std::int64_t{static_cast<std::int8_t>(byte)} : std::int64_t{byte};
  }
  std::uint16_t word = sector.u16(at);
  if (item.mask != 0) word &= item.mask;
  return isSigned ? std::int64_t{static_cast<std::int16_t>(word)} : std::int64_t{word};
}

Error lengthMismatch() { return Error::plain("校准区长度不符"); }

int byteAt(ConstLeView view, std::size_t at) { return view.u8(at); }
int signedByteAt(ConstLeView view, std::size_t at) { return static_cast<std::int8_t>(view.u8(at)); }

// Needs b from 0 to 6 and a view of the full sector: receive offsets are relative to the band's
// own sub-view, while amplifier offsets count from the sector start.
CalibrationBand decodeBand(ConstLeView view, int b) {
  const ConstLeView receive = view.sub(kReceiveStride * static_cast<std::size_t>(b), kReceiveStride);
  CalibrationBand band;
  band.index = b;
  band.name = std::string(kBandNames[b]);
  for (std::size_t j = 0; j < kSquelchSets; ++j) band.squelch.push_back({byteAt(receive, 2 * j), signedByteAt(receive, 2 * j + 1)});
  band.noiseBase = byteAt(receive, kNoiseBaseAt);
  band.noiseSlope = signedByteAt(receive, kNoiseSlopeAt);
  band.rssiZero = receive.u16(kRssiZeroAt);
  // The dereference relies on buildSpec adding a row with this id.
  const CalibrationItem& rssi = *findCalibrationItem(kRssiZeroId);
  band.rssiValid = band.rssiZero >= rssi.min && band.rssiZero <= rssi.max;
  const std::size_t pa = kPaBiasAt + kPaStride * static_cast<std::size_t>(b);
  for (std::size_t p = 0; p < kPowerLevels; ++p) {
    for (std::size_t q = 0; q < kFrequencyPoints; ++q) band.powerPoints[p][q] = byteAt(view, pa + kFrequencyPoints * p + q);
  }
  band.paGain = byteAt(view, kPaGainAt + kPaStride * static_cast<std::size_t>(b));
  return band;
}

std::vector<int> words(ConstLeView view, std::size_t at, std::size_t count, std::uint16_t mask = 0xFFFF) {
  std::vector<int> out;
  for (std::size_t n = 0; n < count; ++n) out.push_back(view.u16(at + 2 * n) & mask);
  return out;
}

}  // namespace

std::span<const std::string_view> calibrationBandNames() { return kBandNames; }

std::span<const CalibrationItem> calibrationSpec() {
  // Built on first use and not altered afterwards, so the spans and item pointers handed out stay
  // valid while the program runs.
  static const std::vector<CalibrationItem> rows = buildSpec();
  return rows;
}

const CalibrationItem* findCalibrationItem(std::string_view id) {
  auto rows = calibrationSpec();
  auto row = std::ranges::find(rows, id, &CalibrationItem::id);
  return row == rows.end() ? nullptr : &*row;
}

// The battery thresholds must stay strictly increasing, so each one's limits close in
// to its stored neighbours.
CalibrationFieldValue CalibrationItem::entry(std::span<const std::uint8_t> sector, int band) const {
  const ConstLeView view(sector);
  const std::size_t at = valueOffset(*this, band);
  CalibrationFieldValue out{.address = static_cast<std::uint32_t>(kCalibrationAddress + at),
                            .value = storedValue(*this, view, at),
                            .min = min,
                            .max = max,
                            .valid = false};
  if (isBatteryThreshold(at)) {
    // The first threshold has no lower neighbour and the last no upper one. Between neighbours of
    // 1800 and 2000, a threshold may range from 1801 to 1999.
    if (at > kBatteryAt) out.min = std::max<std::int64_t>(out.min, view.u16(at - 2) + 1);
    if (at + 2 < kBatteryAt + 2 * kBatteryThresholds) out.max = std::min<std::int64_t>(out.max, view.u16(at + 2) - 1);
  }
  // Neighbours of 2000 and 2001 leave a minimum of 2001 above a maximum of 2000, so the item is
  // invalid. A stored value outside its limits invalidates only the RSSI zero; other items can
  // still be patched back into range.
  out.valid = out.max >= out.min;
  if (id == kRssiZeroId) out.valid = out.valid && out.value >= out.min && out.value <= out.max;
  return out;
}

Result<Bytes> CalibrationItem::patch(std::span<const std::uint8_t> sector, int band, std::int64_t value) const {
  const CalibrationFieldValue current = entry(sector, band);
  if (!current.valid) return fail(errorf("%s 的原始校准值或相邻门限无效", name));
  if (value < current.min || value > current.max) return fail(errorf("%s 须在 %d–%d", name, current.min, current.max));
  Bytes copy(sector.begin(), sector.end());
  LeView view(copy);
  const std::size_t at = valueOffset(*this, band);
  if (size == 1) {
    view.setU8(at, static_cast<std::uint8_t>(value));
  } else {
    const auto word = static_cast<std::uint16_t>(value);
    // Bits outside the mask are carried over from the old word: 0xF805 with mask 0x07FF and new
    // value 6 becomes 0xF806.
    view.setU16(at, mask == 0 ? word : static_cast<std::uint16_t>((view.u16(at) & ~mask) | (word & mask)));
  }
  return copy;
}

Result<Calibration> DecodeCalibration(std::span<const std::uint8_t> sector) {
  if (sector.size() != kCalibrationBytes) return fail(errorf("校准文件须为 %d 字节", kCalibrationBytes));
  const ConstLeView view(sector);
  Calibration out;
  for (int b = 0; b < kCalibrationBandCount; ++b) out.bands.push_back(decodeBand(view, b));
  out.battery = words(view, kBatteryAt, kBatteryThresholds);
  out.voxOpen = words(view, kVoxOpenAt, kVoxLevels, kVoxMask);
  out.voxClose = words(view, kVoxCloseAt, kVoxLevels, kVoxMask);
  for (std::size_t n = 0; n < kMicLevels; ++n) out.micGain.push_back(byteAt(view, kMicGainAt + n));
  out.crystal = static_cast<std::int16_t>(view.u16(kCrystalAt));
  out.broadcastClock = view.u16(kBroadcastClockAt);
  out.afGain = byteAt(view, kAfGainAt);
  out.dacGain = byteAt(view, kDacGainAt);
  for (const CalibrationItem& item : calibrationSpec()) {
    CalibrationField field{item.id, item.group, item.name, item.note, {}};
    // For a per-band item the position in `values` is the band index; a whole-radio item gets a
    // single value.
    for (int k = 0; k < item.valueCount(); ++k) field.values.push_back(item.entry(sector, item.perBand() ? k : kWholeRadio));
    out.tuning.push_back(std::move(field));
  }
  return out;
}

Result<Bytes> PatchCalibrationField(std::span<const std::uint8_t> sector, std::string_view id, std::int64_t band,
                                    std::int64_t value) {
  if (sector.size() != kCalibrationBytes) return fail(lengthMismatch());
  const CalibrationItem* item = findCalibrationItem(id);
  if (item == nullptr) return fail(Error::plain("未知的校准项目"));
  // Stricter than entry: a whole-radio item takes kWholeRadio only, not band 0. Testing the 64-bit
  // band here also makes the later cast to int lossless.
  const bool bandFits = item->perBand() ? band >= 0 && band < kCalibrationBandCount : band == kWholeRadio;
  if (!bandFits) return fail(Error::plain("校准项目与所选频段不匹配"));
  return item->patch(sector, static_cast<int>(band), value);
}

Result<void> ValidateCalibrationEdit(std::span<const std::uint8_t> before, std::span<const std::uint8_t> after) {
  if (before.size() != kCalibrationBytes || after.size() != kCalibrationBytes) return fail(lengthMismatch());
  for (const CalibrationItem& item : calibrationSpec()) {
    for (int k = 0; k < item.valueCount(); ++k) {
      const int band = item.perBand() ? k : kWholeRadio;
      const std::int64_t wanted = item.entry(after, band).value;
      if (item.entry(before, band).value == wanted) continue;
      // The limits come from `before`, so a battery threshold is judged against its neighbours as
      // they were before the edit.
      auto patched = item.patch(before, band, wanted);
      if (!patched) return fail(patched.error());
      // The whole sector is compared, so a second changed item, a changed byte outside the table
      // or a changed VOX bit above the mask fails here.
      if (!std::ranges::equal(*patched, after)) return fail(Error::plain("每次只允许微调一个已核实的校准项目"));
      return {};
    }
  }
  // Reached when no item value differs: the sectors are identical, or the changes lie only in
  // bytes or bits that no item covers.
  return fail(Error::plain("校准微调仅允许修改已核实的校准项目"));
}

}  // namespace cps
