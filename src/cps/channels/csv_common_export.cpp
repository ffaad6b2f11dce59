/*
 * Writes the used channel slots as rows of the common CSV layout. Each used slot is decoded,
 * checked by commonRefusal for things the layout cannot say, and then turned into one row by
 * commonRow. That check has to come first, because the row helpers rely on the ranges it enforces.
 * A slot that fails to decode or is refused is listed by number while the export goes on; tables
 * that are too short end it with an error.
 */
#include <optional>

#include "cps/channels/csv_common.hpp"
#include "cps/channels/csv_common_columns.hpp"
#include "cps/core/format.hpp"

namespace cps {
namespace {

// The tone columns of one channel; the defaults are what the layout writes when a
// column is not in use.
struct ToneColumns {
  // Stays empty for a channel without tones.
  std::string mode;
  std::string rTone = "88.5";
  std::string cTone = "88.5";
  std::string dtcs = "023";
  std::string rxDtcs = "023";
  std::string polarity = "NN";
  std::string cross = "Tone->Tone";
};

bool isDcs(const Tone& t) { return t.Kind == 2 || t.Kind == 3; }
std::string ctcssText(const Tone& t) { return formatMessage("%d.%d", t.Value / 10, t.Value % 10); }
std::string dcsText(const Tone& t) { return formatMessage("%03o", t.Value); }
// A side without DCS also gets N, which merely fills its place in the two-letter polarity.
char polarityLetter(const Tone& t) { return t.Kind == 3 ? 'R' : 'N'; }
std::string_view crossPartName(const Tone& t) { return t.Kind == 1 ? "Tone" : (isDcs(t) ? "DTCS" : ""); }

// The simplest mode that says what the channel does; Cross for every other pairing.
ToneColumns toneColumns(const Tone& tx, const Tone& rx) {
  ToneColumns c;
  if (tx.Kind == 0 && rx.Kind == 0) return c;
  if (tx.Kind == 1 && rx.Kind == 0) {
    c.mode = "Tone";
    c.rTone = ctcssText(tx);
  } else if (tx.Kind == 1 && rx.Kind == 1 && tx.Value == rx.Value) {
    c.mode = "TSQL";
    // Import takes a TSQL tone from cToneFreq; rToneFreq gets the same value so that the two
    // columns agree.
    c.rTone = c.cTone = ctcssText(tx);
  } else if (isDcs(tx) && isDcs(rx) && tx.Value == rx.Value) {
    c.mode = "DTCS";
    c.dtcs = c.rxDtcs = dcsText(tx);
    // The codes have to match for this mode but the polarities may differ: normal transmit with
    // reversed receive gives "NR".
    c.polarity = {polarityLetter(tx), polarityLetter(rx)};
  } else {
    c.mode = "Cross";
    // A side without a tone is left empty, so a channel with only a receive CTCSS gives "->Tone".
    c.cross = std::string(crossPartName(tx)) + "->" + std::string(crossPartName(rx));
    if (tx.Kind == 1) c.rTone = ctcssText(tx);
    if (rx.Kind == 1) c.cTone = ctcssText(rx);
    if (isDcs(tx)) c.dtcs = dcsText(tx);
    if (isDcs(rx)) c.rxDtcs = dcsText(rx);
    c.polarity = {polarityLetter(tx), polarityLetter(rx)};
  }
  return c;
}

// Six decimals keep every hertz: 145500000 gives "145.500000".
std::string megahertz(std::uint64_t hz) { return formatMessage("%d.%06d", hz / 1000000, hz % 1000000); }
// Cuts to hundredths of a kHz: 12500 gives "12.50" and 8333 gives "8.33", which the import
// tolerance still matches.
std::string kilohertz(std::int64_t hz) { return formatMessage("%d.%02d", hz / 1000, hz % 1000 / 10); }

std::optional<Error> commonRefusal(const Channel& c) {
  auto expressible = [](const Tone& t) { return t.Kind < 4 && t.Valid; };
  if (!expressible(c.TxTone) || !expressible(c.RxTone)) {
    return errorf("CH%03d 含 U23/U24 或无效亚音，通用 CSV 无法表达", c.Number);
  }
  // Also keeps the array index in modeOf within its four entries.
  if (c.Audio < 0 || c.Audio > 3) return errorf("CH%03d 解调原值 %d 超出 FM/AM/USB/CW", c.Number, c.Audio);
  if ((c.Direction & 0x0F) == 2 && c.OffsetHz > c.FrequencyHz) return errorf("CH%03d 负差频下溢", c.Number);
  return std::nullopt;
}

std::string_view duplexOf(const Channel& c) {
  // Only the low four bits select the shift; values other than 1 and 2 are written as an empty
  // Duplex.
  switch (c.Direction & 0x0F) {
    case 1: return "+";
    case 2: return "-";
    default: return "";
  }
}

std::string_view modeOf(const Channel& c) {
  static constexpr std::array<std::string_view, 4> kModes{"FM", "AM", "USB", "CW"};
  // Only FM has a narrow spelling. A narrow AM, USB or CW channel is written without its
  // bandwidth.
  if (c.Audio == 0 && c.Narrow) return "NFM";
  return kModes[static_cast<std::size_t>(c.Audio)];
}

// A raw level beyond the radio's three is left empty, which import reads as "keep the slot's".
std::string powerOf(const Channel& c) {
  const auto& levels = csv_common_columns::kPowerLevels;
  if (c.Power < 0 || c.Power >= static_cast<std::int64_t>(levels.size())) return "";
  return std::string(levels[static_cast<std::size_t>(c.Power)]);
}

CSVRow commonRow(const Channel& c) {
  const ToneColumns t = toneColumns(c.TxTone, c.RxTone);
  // The cells have to follow the order of kExported, all 17 of them. Skip tells only whether a
  // scan list is set, not which one.
  return {std::to_string(c.Number), c.Name,       megahertz(c.FrequencyHz),     std::string(duplexOf(c)),
          megahertz(c.OffsetHz),    t.mode,       t.rTone,                      t.cTone,
          t.dtcs,                   t.polarity,   t.rxDtcs,                     t.cross,
          std::string(modeOf(c)),   kilohertz(c.StepHz), c.ScanList == 255 ? "S" : "", powerOf(c), ""};
}

}  // namespace

Result<CommonCSVExport> ExportCommonChannelCSV(std::span<const std::uint8_t> attributes,
                                               std::span<const std::uint8_t> records) {
  if (attributes.size() < static_cast<std::size_t>(kChannelCount)) {
    return fail(errorf("当前属性表不足 %d B", kChannelCount));
  }
  CommonCSVExport out;
  std::vector<CSVRow> rows;
  // This reference is valid only until rows grows again, so the header is filled before any
  // channel is added.
  CSVRow& header = rows.emplace_back();
  for (std::string_view column : csv_common_columns::kExported) header.emplace_back(column);
  for (std::int64_t n = 1; n <= kChannelCount; ++n) {
    const std::uint8_t attribute = attributes[static_cast<std::size_t>(n - 1)];
    if (!isUsedChannelAttribute(attribute)) continue;
    const std::size_t offset = static_cast<std::size_t>(n - 1) * kChannelRecordBytes;
    // A used slot whose record is not fully there fails the whole export, unlike a record that is
    // there but does not decode.
    if (records.size() < offset + kChannelRecordBytes) return fail(errorf("CH%03d 记录未读取", n));
    auto channel = DecodeChannel(n, records.subspan(offset, kChannelRecordBytes), attribute);
    if (!channel) {
      // Row is 0 because the refusal concerns a slot and not a row of a file.
      out.Refused.push_back({.Row = 0, .Number = n, .Message = formatMessage("CH%03d：%s", n, channel.error().text())});
      continue;
    }
    if (auto refused = commonRefusal(*channel)) {
      out.Refused.push_back({.Row = 0, .Number = n, .Message = refused->text()});
      continue;
    }
    rows.push_back(commonRow(*channel));
  }
  // The header is not a channel; with no used slots this gives 0.
  out.Channels = rows.size() - 1;
  const std::string text = writeCSV(rows);
  out.File.assign(text.begin(), text.end());
  return out;
}

}  // namespace cps
