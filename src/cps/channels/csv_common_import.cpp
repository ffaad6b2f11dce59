/*
 * Reads a channel CSV in the common layout and plans the slot changes it asks for.
 * ParseCommonChannelCSV finds columns by name, settles whether Location counts from 0, and runs
 * each row through a fixed series of steps that fill a ChannelEdit and note which keys the file
 * gave. Bad rows become refusals, and doubtful steps or power levels become warnings.
 * BuildCommonCSVUpdates then lays the accepted rows over a plan made from the radio's current
 * tables, using the noted keys to tell file values from template defaults.
 */
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include "cps/channels/channel_steps.hpp"
#include "cps/channels/channel_tables.hpp"
#include "cps/channels/csv_cells.hpp"
#include "cps/channels/csv_common.hpp"
#include "cps/channels/csv_common_columns.hpp"
#include "cps/channels/csv_plan.hpp"
#include "cps/core/format.hpp"
#include "cps/core/utf8.hpp"

namespace cps {
namespace {

namespace heading = csv_common_columns;

// These match the values parseCSVScan returns for all lists and for none.
constexpr std::int64_t kAllScanLists = 32;
constexpr std::int64_t kNoScanList = 255;
// A step this close to a table entry is that entry (8.33 kHz is written 8.33 or 8.333).
constexpr double kStepToleranceHz = 5.0;

// Header name (normalised) to column index.
class CommonColumns {
 public:
  // try_emplace keeps the first of two columns with the same normalised name; later ones are
  // ignored.
  explicit CommonColumns(const CSVRow& header) {
    for (std::size_t i = 0; i < header.size(); ++i) index_.try_emplace(normalizeCSVCell(header[i]), i);
  }
  bool has(std::string_view column) const { return index_.contains(normalizeCSVCell(column)); }
  std::optional<std::size_t> at(std::string_view column) const {
    auto it = index_.find(normalizeCSVCell(column));
    if (it == index_.end()) return std::nullopt;
    return it->second;
  }

 private:
  std::map<std::string, std::size_t> index_;
};

// One data row being read.
struct CommonRowParse {
  // The references have to outlive this object, which ParseCommonChannelCSV makes anew for each
  // row.
  const CommonColumns& columns;
  const CSVRow& cells;
  std::int64_t row;
  CommonCSVRow out;
  // Shared by the whole file, so a warning stays even when a later step refuses the row.
  std::vector<std::string>& warnings;

  // A missing column and a row too short to reach it both read as an empty cell, so the steps need
  // no bounds checks of their own.
  std::string_view cell(std::string_view column) const {
    auto index = columns.at(column);
    return index && *index < cells.size() ? utf8::trimWhiteSpace(cells[*index]) : std::string_view();
  }
  // Only the presence of the key counts here; the value itself is in out.Edit.
  void give(channel_fields::Key key) { out.Given.emplace(std::string(key.Text), nullptr); }
};

bool isBlankRow(const CSVRow& cells) {
  return std::ranges::all_of(cells, [](const std::string& c) { return utf8::trimWhiteSpace(c).empty(); });
}

// Accepts 0 because a file may count from 0; slotOf applies the real slot limits afterwards.
Result<std::int64_t> parseLocation(std::string_view cell) {
  return parseCSVInt(cell, heading::kLocation, 0, kChannelCount);
}

Result<void> parseDuplex(CommonRowParse& p) {
  // Relies on parseFrequency having run, as both split and minus compare against the receive
  // frequency.
  const std::uint64_t rx = p.out.Edit.FrequencyHz;
  const std::string duplex = normalizeCSVCell(p.cell(heading::kDuplex));
  ChannelEdit& e = p.out.Edit;
  if (duplex == "split") {
    auto tx = parseCSVMegahertz(p.cell(heading::kOffset), heading::kOffset);
    if (!tx) return fail(tx.error());
    // The values are unsigned, so the smaller is taken from the larger. Receive 145.000000 with
    // Offset 144.400000 gives 600000 Hz and, if the limit allows that distance, direction 2.
    const std::uint64_t apart = *tx > rx ? *tx - rx : rx - *tx;
    // Offset holds the transmit frequency here, so the offset limit is named as a distance.
    if (apart > kMaxChannelOffsetHz) {
      return fail(errorf("Duplex=split 的发射频率 %s MHz 与接收频率 %s MHz 相差超过电台收发差频上限 %s MHz",
                         FormatFrequency(*tx), FormatFrequency(rx), FormatFrequency(kMaxChannelOffsetHz)));
    }
    e.Direction = *tx > rx ? 1 : (*tx < rx ? 2 : 0);
    e.OffsetHz = apart;
  } else if (duplex == "off") {
    // The row is refused because importing it would create a channel that can transmit.
    return fail(Error::plain("Duplex=off 是只收信道；电台信道不能禁止发射，为免在此频率误发射，该行不导入"));
  } else if (duplex.empty() || duplex == "+" || duplex == "-") {
    // The final true lets an empty or zero Offset through as 0.
    CPS_ASSIGN_OR_RETURN(auto&& offset, parseCSVMegahertz(p.cell(heading::kOffset), heading::kOffset, true));
    // A larger offset would put the transmit frequency below zero.
    if (duplex == "-" && offset > rx) return fail(Error::plain("Duplex - 的 Offset 大于接收频率"));
    e.Direction = duplex.empty() ? 0 : (duplex == "+" ? 1 : 2);
    e.OffsetHz = offset;
  } else {
    return fail(errorf("Duplex 值 %q 不是 空/+/-/split/off", p.cell(heading::kDuplex)));
  }
  // Both keys are given even for an empty Duplex, so that simplex counts as a value from the file.
  p.give("direction");
  p.give("offsetHz");
  return {};
}

// A DCS code with the polarity letter N (normal) or R (reversed).
Result<Tone> dcsTone(std::string_view code, char polarity) {
  // Kind 3 is reversed DCS and kind 2 normal, the same numbers the official layout uses.
  auto tone = ParseToneValue(polarity == 'R' ? 3 : 2, code);
  if (!tone) return fail(errorf("%s：%w", heading::kDtcsCode, tone.error()));
  return tone;
}

// The column is passed in only to name it in the error, since the tone can come from either
// frequency column.
Result<Tone> ctcssTone(std::string_view value, std::string_view column) {
  auto tone = ParseToneValue(1, value);
  if (!tone) return fail(errorf("%s：%w", column, tone.error()));
  return tone;
}

// "NN", "NR", "RN" or "RR": transmit, then receive; empty reads as "NN".
Result<std::string> dtcsPolarity(std::string_view cell) {
  std::string polarity = normalizeCSVCell(cell);
  // Normalising has lower-cased the cell, so n and r are raised again: "nr" becomes "NR". Other
  // letters stay as they are and fail the check below.
  std::ranges::transform(polarity, polarity.begin(), [](char c) { return c == 'n' ? 'N' : (c == 'r' ? 'R' : c); });
  if (polarity.empty()) return std::string("NN");
  if (polarity.size() != 2 || !std::ranges::all_of(polarity, [](char c) { return c == 'N' || c == 'R'; })) {
    return fail(errorf("DtcsPolarity 值 %q 不是 NN/NR/RN/RR", cell));
  }
  return polarity;
}

// One direction of a tone mode: none, CTCSS or DCS.
enum class TonePart { None, Tone, Dtcs };

// Takes one side of the arrow; the full cell is passed along so that the error can quote it.
Result<TonePart> crossPart(std::string_view text, std::string_view crossMode) {
  const std::string part = normalizeCSVCell(text);
  if (part.empty()) return TonePart::None;
  if (part == "tone") return TonePart::Tone;
  if (part == "dtcs") return TonePart::Dtcs;
  return fail(errorf("CrossMode 值 %q 不是 Tone/DTCS/空 的组合（如 Tone->DTCS）", crossMode));
}

// The transmit and receive parts of the Tone column (and of CrossMode for Cross). A
// file from before CrossMode existed means Tone->Tone by Cross.
Result<std::pair<TonePart, TonePart>> toneParts(const CommonRowParse& p) {
  const std::string mode = normalizeCSVCell(p.cell(heading::kTone));
  if (mode.empty()) return std::pair{TonePart::None, TonePart::None};
  if (mode == "tone") return std::pair{TonePart::Tone, TonePart::None};
  if (mode == "tsql") return std::pair{TonePart::Tone, TonePart::Tone};
  if (mode == "dtcs") return std::pair{TonePart::Dtcs, TonePart::Dtcs};
  if (mode != "cross") return fail(errorf("Tone 值 %q 不是 空/Tone/TSQL/DTCS/Cross", p.cell(heading::kTone)));
  // This covers a file without the column. If the column is there but its cell is empty, no arrow
  // is found and the row is refused.
  if (!p.columns.has(heading::kCrossMode)) return std::pair{TonePart::Tone, TonePart::Tone};
  const std::string_view cross = p.cell(heading::kCrossMode);
  const std::size_t arrow = cross.find("->");
  if (arrow == std::string_view::npos) return fail(errorf("CrossMode 值 %q 不是 发射->接收 的形式", cross));
  // For "Tone->DTCS" the arrow is at 4, so transmit is "Tone" and receive starts at 6 with "DTCS".
  // "->DTCS" leaves transmit without a tone.
  CPS_ASSIGN_OR_RETURN(auto&& tx, crossPart(cross.substr(0, arrow), cross));
  CPS_ASSIGN_OR_RETURN(auto&& rx, crossPart(cross.substr(arrow + 2), cross));
  return std::pair{tx, rx};
}

// Tone mode "TSQL" uses cToneFreq both ways; "Tone" and the transmit side of Cross
// use rToneFreq. DCS receives on RxDtcsCode under Cross when the file has it.
Result<void> parseTones(CommonRowParse& p) {
  CPS_ASSIGN_OR_RETURN(auto&& parts, toneParts(p));
  const bool tsql = normalizeCSVCell(p.cell(heading::kTone)) == "tsql";
  const bool cross = normalizeCSVCell(p.cell(heading::kTone)) == "cross";
  // The result is held back until it is known whether a side uses DCS, so an odd polarity cell
  // does not refuse a row that has only CTCSS or no tone.
  auto polarity = dtcsPolarity(p.cell(heading::kDtcsPolarity));
  const bool usesDcs = parts.first == TonePart::Dtcs || parts.second == TonePart::Dtcs;
  if (usesDcs && !polarity) return fail(polarity.error());
  // Outside Cross, or when RxDtcsCode is empty, both directions share DtcsCode.
  const std::string_view rxCode =
      cross && !p.cell(heading::kRxDtcsCode).empty() ? p.cell(heading::kRxDtcsCode) : p.cell(heading::kDtcsCode);

  auto tone = [&](TonePart part, bool transmit) -> Result<Tone> {
    switch (part) {
      case TonePart::None: return DecodeTone(0, 0);
      case TonePart::Tone: {
        // Receive reads cToneFreq in every mode that has a receive tone; transmit reads it only
        // for TSQL.
        const std::string_view column = transmit && !tsql ? heading::kRToneFreq : heading::kCToneFreq;
        return ctcssTone(p.cell(column), column);
      }
      // Dereferencing polarity relies on the usesDcs check above, which has already returned if it
      // failed to parse.
      case TonePart::Dtcs: return dcsTone(transmit ? p.cell(heading::kDtcsCode) : rxCode, (*polarity)[transmit ? 0 : 1]);
    }
    return DecodeTone(0, 0);
  };
  // Transmit is evaluated first, so its error is the one reported when both sides are bad.
  CPS_ASSIGN_OR_RETURN(auto&& tx, tone(parts.first, true));
  CPS_ASSIGN_OR_RETURN(auto&& rx, tone(parts.second, false));
  p.out.Edit.TxTone = tx;
  p.out.Edit.RxTone = rx;
  p.give("txTone");
  p.give("rxTone");
  return {};
}

// FM and NFM set the bandwidth; the others leave it.
Result<void> parseMode(CommonRowParse& p) {
  struct ModeSpelling {
    std::string_view text;
    std::int64_t audio;
    std::optional<bool> narrow;
  };
  static constexpr std::array<ModeSpelling, 5> kModes{{
      {"fm", 0, false}, {"nfm", 0, true}, {"am", 1, std::nullopt}, {"usb", 2, std::nullopt}, {"cw", 3, std::nullopt}}};
  const std::string mode = normalizeCSVCell(p.cell(heading::kMode));
  auto found = std::ranges::find(kModes, mode, &ModeSpelling::text);
  if (found == kModes.end()) return fail(errorf("Mode 值 %q 不是 FM/NFM/AM/USB/CW", p.cell(heading::kMode)));
  p.out.Edit.Audio = found->audio;
  p.give("audio");
  // For AM, USB and CW the key is not given, which marks the bandwidth in Edit as a template value
  // and not one from the file.
  if (found->narrow) {
    p.out.Edit.Narrow = *found->narrow;
    p.give("narrow");
  }
  return {};
}

// The step-table entry nearest to the TStep cell (kHz); an empty cell keeps the step.
Result<void> parseStep(CommonRowParse& p) {
  const std::string_view cell = p.cell(heading::kTStep);
  if (cell.empty()) return {};
  // The cell read as MHz gives millihertz of a kHz figure.
  auto millihertz = parseCSVMegahertz(cell, heading::kTStep);
  if (!millihertz) return fail(errorf("TStep 值 %q 不是以 kHz 计的步进", cell));
  // "12.5" has been read as 12500000, so this gives 12500 Hz.
  const double hz = static_cast<double>(*millihertz) / 1000.0;
  // When two entries are equally near, the earlier one in the table wins.
  auto nearest = std::ranges::min_element(kStepTableHz, {}, [hz](std::uint32_t step) { return std::abs(step - hz); });
  // A step that is too far off still takes the nearest entry; the row is imported with a warning.
  if (std::abs(*nearest - hz) > kStepToleranceHz) {
    p.warnings.push_back(formatMessage("CSV 第 %d 行 TStep %s kHz 不在电台步进表中，按最接近的 %s kHz 写入", p.row,
                                       cell, formatMessage("%d.%02d", *nearest / 1000, *nearest % 1000 / 10)));
  }
  // The edit holds the position in the table, not the step in hertz.
  p.out.Edit.Step = nearest - kStepTableHz.begin();
  p.give("step");
  return {};
}

Result<void> parseSkip(CommonRowParse& p) {
  const std::string skip = normalizeCSVCell(p.cell(heading::kSkip));
  if (!skip.empty() && skip != "s" && skip != "p") {
    return fail(errorf("Skip 值 %q 不是 空/S/P", p.cell(heading::kSkip)));
  }
  // "P" counts as scanned, the same as an empty cell.
  p.out.Scanned = skip != "s";
  p.out.Edit.ScanList = p.out.Scanned ? kAllScanLists : kNoScanList;
  // A scanned row does not claim the key, so a slot already in some list can keep it.
  // BuildCommonCSVUpdates adds the key when the slot is in none.
  if (!p.out.Scanned) p.give("scanList");
  return {};
}

// The radio's three levels by name. Other radios' levels ("5.0W", "Mid", "1") say nothing
// about these, so such a row keeps the slot's power and says so.
Result<void> parsePower(CommonRowParse& p) {
  struct PowerSpelling {
    std::string_view text;
    std::int64_t power;
  };
  static constexpr std::array<PowerSpelling, 12> kLevels{{{"low", 0},          {"lowpower", 0},       {"低", 0},
                                                          {"低功率", 0},       {"high", 1},           {"highpower", 1},
                                                          {"高", 1},           {"高功率", 1},         {"ultrahigh", 2},
                                                          {"ultrahighpower", 2}, {"超高", 2},         {"超高功率", 2}}};
  const std::string_view cell = p.cell(heading::kPower);
  // Without the key the template's power in Edit is not marked as coming from the file.
  if (cell.empty()) return {};
  auto found = std::ranges::find(kLevels, normalizeCSVCell(cell), &PowerSpelling::text);
  if (found == kLevels.end()) {
    p.warnings.push_back(formatMessage("CSV 第 %d 行 Power 值 %q 不是电台的 Low/High/UltraHigh 档位，保留信道原有功率",
                                       p.row, cell));
    return {};
  }
  p.out.Edit.Power = found->power;
  p.give("power");
  return {};
}

// Has to be the first step, because parseDuplex works from the frequency stored here. A zero or
// empty frequency is refused.
Result<void> parseFrequency(CommonRowParse& p) {
  CPS_ASSIGN_OR_RETURN(auto&& rx, parseCSVMegahertz(p.cell(heading::kFrequency), heading::kFrequency));
  p.out.Edit.FrequencyHz = rx;
  p.give("frequencyHz");
  return {};
}

// The steps of a row in the order their refusals are reported.
constexpr std::array<Result<void> (*)(CommonRowParse&), 7> kRowSteps{parseFrequency, parseDuplex, parseTones, parseMode,
                                                                     parseStep,      parseSkip,   parsePower};

Result<CommonCSVRow> parseCommonRow(CommonRowParse& p) {
  p.out.Edit.Name = std::string(p.cell(heading::kName));
  p.give("name");
  // The first failing step ends the row, so a refusal carries one reason.
  for (auto step : kRowSteps) {
    CPS_TRY(step(p));
  }
  // A trial on an all-zero record whose result is dropped. Only failure matters: it refuses this
  // one row here, whereas an error while the plan is built ends the whole plan.
  CPS_TRY(applyChannelFields(Bytes(kChannelRecordBytes, 0), nullptr, p.out.Edit));
  // Moves the row out, so p.out must not be read afterwards.
  return std::move(p.out);
}

Result<void> checkColumns(const CommonColumns& columns) {
  for (std::string_view column : heading::kRequired) {
    if (!columns.has(column)) return fail(errorf("通用 CSV 缺少 %s 列", column));
  }
  return {};
}

// Location of each row that has one that parses; 0 anywhere makes the file 0-based.
bool zeroBased(const CommonColumns& columns, std::span<const CSVRow> dataRows) {
  // Dereferenced without a test, so checkColumns has to have passed; Location is among the
  // required columns.
  const std::size_t column = *columns.at(heading::kLocation);
  // The whole file is searched before any slot is given out, since a 0 in the last row shifts the
  // rows above it too.
  return std::ranges::any_of(dataRows, [column](const CSVRow& cells) {
    return column < cells.size() && parseLocation(cells[column]) == 0;
  });
}

// Slot to the file row that took it.
using TakenSlots = std::map<std::int64_t, std::int64_t>;

Result<std::int64_t> slotOf(std::string_view location, bool zeroBasedFile, const TakenSlots& taken) {
  CPS_ASSIGN_OR_RETURN(auto&& value, parseLocation(location));
  // In a file that counts from 0, Location 0 is slot 1 and 998 is slot 999, while 999 would be
  // slot 1000 and is refused below.
  const std::int64_t slot = value + (zeroBasedFile ? 1 : 0);
  if (slot < 1 || slot > kChannelCount) {
    return fail(errorf("Location %s 落在电台的 1..%d 信道之外", location, kChannelCount));
  }
  if (auto earlier = taken.find(slot); earlier != taken.end()) {
    return fail(errorf("Location %s 与第 %d 行落在同一信道 CH%03d", location, earlier->second, slot));
  }
  return slot;
}

}  // namespace

// Anything without all three marker columns is taken as official, with no check of the official
// headers here.
ChannelCSVLayout detectChannelCSVLayout(const CSVRow& header) {
  const CommonColumns columns(header);
  const bool common = std::ranges::all_of(heading::kMarkers, [&](std::string_view c) { return columns.has(c); });
  return common ? ChannelCSVLayout::Common : ChannelCSVLayout::Official;
}

Result<CommonCSVParse> ParseCommonChannelCSV(std::span<const CSVRow> rows) {
  // Needs at least the header row; front on an empty span is undefined.
  const CommonColumns columns(rows.front());
  CPS_TRY(checkColumns(columns));
  const auto dataRows = rows.subspan(1);
  CommonCSVParse parsed;
  parsed.DataRows = dataRows.size();
  parsed.ZeroBased = zeroBased(columns, dataRows);
  TakenSlots taken;
  for (std::size_t i = 0; i < dataRows.size(); ++i) {
    // Rows are numbered as in the file from 1, the header being row 1, so index 0 is row 2. Blank
    // rows keep their numbers.
    const auto row = static_cast<std::int64_t>(i + 2);
    if (isBlankRow(dataRows[i])) {
      ++parsed.BlankRows;
      continue;
    }
    CommonRowParse p{.columns = columns, .cells = dataRows[i], .row = row, .out = {}, .warnings = parsed.Warnings};
    p.out.Row = row;
    // Starts from the new-channel template, so fields the file does not carry hold its defaults.
    p.out.Edit = NewChannelTemplate();
    auto slot = slotOf(p.cell(heading::kLocation), parsed.ZeroBased, taken);
    if (!slot) {
      // No slot is known yet, so Number stays 0 and the row alone identifies the refusal.
      parsed.Refused.push_back({.Row = row, .Number = 0, .Message = slot.error().text()});
      continue;
    }
    p.out.Edit.Number = *slot;
    auto accepted = parseCommonRow(p);
    if (!accepted) {
      parsed.Refused.push_back({.Row = row, .Number = *slot, .Message = accepted.error().text()});
      continue;
    }
    // Recorded only once the row is accepted, so a refused row leaves its slot free for a later
    // one.
    taken.emplace(*slot, row);
    parsed.Rows.push_back(std::move(*accepted));
  }
  // Reached by a file with just a header or with blank rows after it; if rows were refused, the
  // next check reports the first of them instead.
  if (parsed.Rows.empty() && parsed.Refused.empty()) return fail(Error::plain("通用 CSV 只有表头，没有信道行"));
  if (parsed.Rows.empty()) {
    const CSVRefusal& first = parsed.Refused.front();
    return fail(errorf("通用 CSV 的 %d 行都不能导入；第 %d 行：%s", parsed.Refused.size(), first.Row, first.Message));
  }
  return parsed;
}

Result<ChannelCSVPlan> BuildCommonCSVUpdates(std::span<const CommonCSVRow> rows,
                                             std::span<const std::uint8_t> attributes,
                                             std::span<const std::uint8_t> records) {
  auto plan = csv_plan::currentPlan(attributes, records);
  if (!plan) return plan;
  for (const CommonCSVRow& row : rows) {
    // slotOf has kept Number within 1..kChannelCount, so the index starts at 0 and needs no test.
    ChannelCSVUpdate& u = plan->Updates[static_cast<std::size_t>(row.Edit.Number - 1)];
    // A copy, because the key added below depends on this slot and the rows are read-only.
    ChannelFieldMap keys = row.Given;
    // A scanned row puts a slot that is in no scan list into all of them.
    if (row.Scanned && u.BeforeRecord[channel_tables::at::kScanList] > kAllScanLists) {
      keys.emplace(channel_fields::Key("scanList").Text, nullptr);
    }
    // An error here ends the whole plan, not just the row.
    CPS_TRY(csv_plan::planSlotEdit(u, row.Row, row.Edit, &keys, plan->Warnings));
  }
  // Goes over every slot, edited or not, once the last row has been applied.
  for (ChannelCSVUpdate& u : plan->Updates) csv_plan::settle(u);
  return plan;
}

}  // namespace cps
