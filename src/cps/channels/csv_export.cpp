/*
 * Turns channel memory into the channel CSV: a byte order mark, a header row and one data row per
 * slot, so that a data row's position equals its channel number. ExportChannelCSVLeavingOut walks
 * the slots; a used one is decoded, passed through refusal, given its transmit frequency and
 * turned into cells, and a channel the layout cannot hold becomes a blank row plus an entry in
 * Refused. ExportChannelCSV runs the same walk but fails if anything was refused. refusal has to
 * run before channelRow, which uses the raw values as table indexes without a bounds check.
 */
#include <array>
#include <optional>

#include "cps/channels/channel_csv.hpp"
#include "cps/channels/csv_cells.hpp"
#include "cps/channels/csv_columns.hpp"
#include "cps/channels/csv_text.hpp"
#include "cps/core/format.hpp"

namespace cps {
namespace {

// A byte field whose value the layout's enumeration cannot go beyond.
struct ExportLimit {
  std::int64_t Channel::*Field;
  std::int64_t Maximum;
  std::string_view Message;  // (slot, value), or (slot, value, maximum) when it quotes it
  bool QuotesMaximum;
};

// Checked in this order, after the demodulation and the tones.
constexpr std::array<ExportLimit, 7> kExportLimits{{
    {&Channel::Power, 2, "CH%03d 功率原值 %d 超出官方枚举", false},
    {&Channel::PTTID, 3, "CH%03d PTTID 原值 %d 超出官方枚举", false},
    {&Channel::AprsPTT, 2, "CH%03d APRS PTT 原值 %d 超出官方枚举", false},
    {&Channel::AprsTxChannel, 10, "CH%03d APRS 发射信道原值 %d 超出 0..%d", true},
    {&Channel::Squelch, 9, "CH%03d 静噪原值 %d 超出 0..9", false},
    {&Channel::Scrambler, 10, "CH%03d 扰频原值 %d 超出 0..10", false},
    {&Channel::SignalingSystem, 1, "CH%03d 信令系统原值 %d 超出 DTMF/5TONE", false},
}};

// A kind of 4 or more, or a tone marked invalid, makes refusal reject the channel instead of
// exporting a different tone.
bool expressibleTone(const Tone& tone) { return tone.Kind < 4 && tone.Valid; }

// Returns the first reason found, or nullopt when channelRow can take the channel. Audio 2 is
// tested on its own because it lies inside 0..3 and would otherwise reach the blank entry of
// kAudio.
std::optional<Error> refusal(const Channel& c) {
  const std::int64_t n = c.Number;
  if (c.Audio == 2) return errorf("CH%03d 是固件 SSB；官方 CPS 的 Demode 枚举不一致，拒绝导出", n);
  if (c.Audio > 3) return errorf("CH%03d 解调原值 %d 超出已知 FM/AM/SSB/CW 枚举", n, c.Audio);
  if (!expressibleTone(c.RxTone) || !expressibleTone(c.TxTone)) {
    return errorf("CH%03d 含 U23/U24 或无效亚音，官方 CSV 无法无损表达", n);
  }
  for (const ExportLimit& limit : kExportLimits) {
    const std::int64_t value = c.*limit.Field;
    if (value < 0 || value > limit.Maximum) {
      return limit.QuotesMaximum ? errorf(limit.Message, n, value, limit.Maximum) : errorf(limit.Message, n, value);
    }
  }
  // 255 passes alongside 0..32, so 32 is accepted while 33 and 254 are refused.
  if (c.ScanList != 255 && c.ScanList > 32) return errorf("CH%03d 扫描列表原值 %d 超出 0..32/255", n, c.ScanList);
  return std::nullopt;
}

// Only the low four bits of Direction select the shift, so 0x12 acts as 2. With 439,500,000 Hz, an
// offset of 5,000,000 and direction 2 the result is 434,500,000; values other than 1 and 2 ignore
// the offset. The subtraction is tested first because the result is unsigned.
Result<std::uint64_t> transmitHz(const Channel& c) {
  switch (c.Direction & 0x0F) {
    case 1:
      return c.FrequencyHz + c.OffsetHz;
    case 2:
      if (c.OffsetHz > c.FrequencyHz) return fail(errorf("CH%03d 负差频下溢", c.Number));
      return c.FrequencyHz - c.OffsetHz;
    default:
      return c.FrequencyHz;
  }
}

std::string onOff(bool on) { return on ? "ON" : "OFF"; }

CSVRow channelRow(const Channel& c, std::uint64_t txHz) {
  static constexpr std::array<std::string_view, 3> kPower{"LowPower", "HighPower", "UltraHighPower"};
  static constexpr std::array<std::string_view, 4> kAudio{"FM", "AM", "", "CW"};
  static constexpr std::array<std::string_view, 4> kPTTID{"OFF", "Start", "End", "Start&End"};
  static constexpr std::array<std::string_view, 2> kSignaling{"DTMF", "5TONE"};
  static constexpr std::array<std::string_view, 3> kAprsPTT{"Null", "Start", "End"};
  // Indexes unchecked; refusal has already limited Power, PTTID, AprsPTT and SignalingSystem to
  // the lengths of their tables.
  auto at = [](auto& names, std::int64_t index) { return std::string(names[static_cast<std::size_t>(index)]); };
  const ToneCells tx = toneCSVValue(c.TxTone);
  const ToneCells rx = toneCSVValue(c.RxTone);
  return {std::to_string(c.Number),
          c.Name,
          FormatFrequency(c.FrequencyHz),
          FormatFrequency(txHz),
          tx.kind,
          tx.value,
          rx.kind,
          rx.value,
          c.Narrow ? "12.5K" : "25K",
          at(kPower, c.Power),
          onOff(c.BusyLockout),
          scanCSV(c.ScanList),
          at(kAudio, c.Audio),
          onOff(c.Reverse),
          std::to_string(c.Squelch),
          c.Scrambler == 0 ? "OFF" : std::to_string(c.Scrambler),
          onOff(c.Signaling),
          at(kPTTID, c.PTTID),
          at(kSignaling, c.SignalingSystem),
          onOff(c.AprsReceive),
          at(kAprsPTT, c.AprsPTT),
          aprsChannelCSV(c.AprsTxChannel)};
}

// Only the number is filled in. parseDataRow ignores the number when it decides whether a row is
// empty, so this reads back as an empty slot.
CSVRow emptySlotRow(std::int64_t n) {
  CSVRow row(kChannelCSVColumns);
  row[0] = std::to_string(n);
  return row;
}

// The row of a used slot, or why the layout cannot hold its channel.
Result<CSVRow> channelSlotRow(std::int64_t n, std::uint8_t attribute, std::span<const std::uint8_t> record) {
  auto channel = DecodeChannel(n, record, attribute);
  if (!channel) return fail(errorf("CH%03d：%w", n, channel.error()));
  if (auto refused = refusal(*channel)) return fail(*refused);
  CPS_ASSIGN_OR_RETURN(auto&& tx, transmitHz(*channel));
  return channelRow(*channel, tx);
}

}  // namespace

Result<ChannelCSVExport> ExportChannelCSVLeavingOut(std::span<const std::uint8_t> attributes,
                                                   std::span<const std::uint8_t> records) {
  if (attributes.size() < static_cast<std::size_t>(kChannelCount)) {
    return fail(errorf("当前属性表不足 %d B", kChannelCount));
  }
  ChannelCSVExport out;
  std::vector<CSVRow> rows;
  rows.reserve(kChannelCount + 1);
  CSVRow& header = rows.emplace_back();
  for (const auto& column : csv_columns::kColumns) header.emplace_back(column.Header);
  for (std::int64_t n = 1; n <= kChannelCount; ++n) {
    const std::uint8_t attribute = attributes[static_cast<std::size_t>(n - 1)];
    if (!isUsedChannelAttribute(attribute)) {
      rows.push_back(emptySlotRow(n));
      continue;
    }
    // Slot 3 starts two record lengths in. The size is tested per used slot and not up front, so a
    // span that stops after the last used slot is enough.
    const std::size_t offset = static_cast<std::size_t>(n - 1) * kChannelRecordBytes;
    if (records.size() < offset + kChannelRecordBytes) return fail(errorf("CH%03d 记录未读取", n));
    auto row = channelSlotRow(n, attribute, records.subspan(offset, kChannelRecordBytes));
    if (!row) {
      // The blank row keeps later channels on the row that matches their number, which
      // parseDataRow insists on. Row is 0 here; Number identifies the slot.
      out.Refused.push_back({.Row = 0, .Number = n, .Message = row.error().text()});
      rows.push_back(emptySlotRow(n));
      continue;
    }
    rows.push_back(std::move(*row));
    ++out.Channels;
  }
  const std::string text = std::string(kUTF8ByteOrderMark) + writeCSV(rows);
  out.File.assign(text.begin(), text.end());
  return out;
}

Result<Bytes> ExportChannelCSV(std::span<const std::uint8_t> attributes, std::span<const std::uint8_t> records) {
  CPS_ASSIGN_OR_RETURN(auto&& exported, ExportChannelCSVLeavingOut(attributes, records));
  // Refused is filled in slot order, so this reports the lowest refused channel number.
  if (!exported.Refused.empty()) return fail(Error::plain(exported.Refused.front().Message));
  return std::move(exported.File);
}

}  // namespace cps
