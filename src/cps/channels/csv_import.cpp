/*
 * Turns channel CSV bytes or rows into edits, and edits into a plan of slot changes. eachDataRow
 * checks width, header and capacity, then sends each data row through parseDataRow, where the
 * steps of rowSteps fill one RowParse until one of them fails. ParseChannelCSVRows stops at the
 * first bad row; CheckChannelCSVRows collects the bad rows and goes on. BuildChannelCSVUpdates
 * then sets the parsed rows against the current attributes and records, slot by slot. A data row's
 * position is its channel number throughout.
 */
#include <array>
#include <expected>
#include <functional>

#include "cps/channels/channel_csv.hpp"
#include "cps/channels/csv_cells.hpp"
#include "cps/channels/csv_columns.hpp"
#include "cps/channels/csv_plan.hpp"
#include "cps/channels/csv_text.hpp"
#include "cps/core/format.hpp"
#include "cps/core/radio_name.hpp"
#include "cps/core/utf8.hpp"

namespace cps {
namespace {

namespace col = csv_columns::at;

// Why a data row cannot be imported: the cause alone, for a list of bad rows, and the
// row's message as the layout words it, for an import that its first bad row ends.
struct RowFault {
  Error cause;
  Error message;
};
using RowResult = std::expected<void, RowFault>;

// The data row being parsed and what it has given so far.
struct RowParse {
  // One-based position among the data rows, which is also the channel number; the header is not
  // counted.
  std::int64_t k = 0;
  const CSVRow& cells;
  ChannelEdit edit;
  std::vector<std::string>& warnings;

  // A column past the end of the row reads as blank, so the steps need no width test of their own.
  std::string_view cell(std::size_t column) const {
    return column < cells.size() ? utf8::trimWhiteSpace(cells[column]) : std::string_view();
  }
  std::unexpected<RowFault> inRow(const Error& cause) const {
    return std::unexpected(RowFault{cause, errorf("第 %d 行：%w", k, cause)});
  }
  // A cause whose row message puts the row number right before it (`gap`: with a space).
  std::unexpected<RowFault> atRow(const Error& cause, bool gap = false) const {
    return std::unexpected(RowFault{cause, errorf(gap ? "第 %d 行 %s" : "第 %d 行%s", k, cause.text())});
  }
};

using RowStep = std::function<RowResult(RowParse&)>;

// A step that parses one cell into one field of the edit.
template <class Parsed, class Field>
RowStep cellInto(std::size_t column, Field ChannelValues::*field, std::function<Result<Parsed>(std::string_view)> parse) {
  // Captures by copy because the step outlives this call in rowSteps. The cast lets a parser's
  // result type differ from the field's type, and the field is written only on success.
  return [=](RowParse& p) -> RowResult {
    auto value = parse(p.cell(column));
    if (!value) return p.inRow(value.error());
    p.edit.*field = static_cast<Field>(*value);
    return {};
  };
}

RowStep flagInto(std::size_t column, bool ChannelValues::*field, std::string_view label) {
  return cellInto<bool>(column, field, [label](std::string_view cell) { return csvBool(cell, label); });
}

RowStep toneInto(std::size_t kindColumn, std::size_t valueColumn, Tone ChannelEdit::*field, std::string_view label) {
  return [=](RowParse& p) -> RowResult {
    auto tone = csvTone(p.cell(kindColumn), p.cell(valueColumn), label);
    if (!tone) return p.inRow(tone.error());
    p.edit.*field = *tone;
    return {};
  };
}

// Derives the shift from two absolute frequencies. Receive 439.5 MHz and transmit 434.5 MHz give
// Direction 2 and OffsetHz 5,000,000; equal ones leave Direction at its initial value with offset
// 0. A frequency of 439,500,005 Hz fails the grid test, as 5 Hz are left over.
RowResult parseFrequencies(RowParse& p) {
  auto rx = parseCSVMegahertz(p.cell(col::kRxFrequency), "接收频率");
  if (!rx) return p.inRow(rx.error());
  auto tx = parseCSVMegahertz(p.cell(col::kTxFrequency), "发射频率");
  if (!tx) return p.inRow(tx.error());
  if (*rx % 10 != 0 || *tx % 10 != 0) return p.atRow(Error::plain("频率必须落在 10 Hz 栅格"));
  p.edit.FrequencyHz = *rx;
  if (*tx > *rx) {
    p.warnings.push_back(formatMessage("第 %d 行发射频率高于接收频率，将写成正差频", p.k));
    p.edit.Direction = 1;
  } else if (*tx < *rx) {
    p.warnings.push_back(formatMessage("第 %d 行发射频率低于接收频率，将写成负差频", p.k));
    p.edit.Direction = 2;
  }
  p.edit.OffsetHz = *tx > *rx ? *tx - *rx : *rx - *tx;
  return {};
}

// Blank counts as 25K. The wide spellings only pass the check; Narrow then keeps the value the
// edit started with.
RowResult parseBandwidth(RowParse& p) {
  const std::string normal = normalizeCSVCell(p.cell(col::kBandwidth));
  if (normal == "12.5k" || normal == "窄" || normal == "narrow" || normal == "1") {
    p.edit.Narrow = true;
  } else if (!(normal == "25k" || normal == "宽" || normal == "wide" || normal == "0" || normal.empty())) {
    return p.atRow(errorf("带宽值 %q 不是 25K/12.5K", p.cell(col::kBandwidth)));
  }
  return {};
}

// Blank means FM. The digits 0 and 1 are accepted but 2 and 3 are not: the stored value 3 is
// reached only by spelling out CW.
RowResult parseDemode(RowParse& p) {
  const std::string normal = normalizeCSVCell(p.cell(col::kDemode));
  if (normal.empty() || normal == "0" || normal == "fm") {
    p.edit.Audio = 0;
  } else if (normal == "1" || normal == "am") {
    p.edit.Audio = 1;
  } else if (normal == "cw") {
    p.edit.Audio = 3;
    p.warnings.push_back(formatMessage("第 %d 行 Demode=CW 已按参考固件写成 3；与 CPS 0.56 的列表值不同", p.k));
  } else {
    return p.atRow(errorf("Demode %q 不是 FM/AM/CW", p.cell(col::kDemode)), true);
  }
  return {};
}

// 0 is caught together with the blank and off spellings, so the numeric range can start at 1.
Result<std::int64_t> parseScrambler(std::string_view cell) {
  const std::string normal = normalizeCSVCell(cell);
  if (normal.empty() || normal == "off" || normal == "关闭" || normal == "0") return 0;
  return parseCSVInt(cell, "加密/扰频", 1, 10);
}

// The steps of a non-empty data row, in the order their errors are reported.
const std::vector<RowStep>& rowSteps() {
  static const std::vector<RowStep> steps{
      parseFrequencies,
      toneInto(col::kTxToneKind, col::kTxToneValue, &ChannelEdit::TxTone, "发射亚音"),
      toneInto(col::kRxToneKind, col::kRxToneValue, &ChannelEdit::RxTone, "接收亚音"),
      parseBandwidth,
      cellInto<std::int64_t>(col::kPower, &ChannelEdit::Power, parseCSVPower),
      flagInto(col::kBusyLockout, &ChannelEdit::BusyLockout, "繁忙禁发"),
      cellInto<std::int64_t>(col::kScanList, &ChannelEdit::ScanList, parseCSVScan),
      parseDemode,
      flagInto(col::kReverse, &ChannelEdit::Reverse, "倒频"),
      cellInto<std::int64_t>(col::kSquelch, &ChannelEdit::Squelch,
                             [](std::string_view cell) { return parseCSVInt(cell, "静噪", 0, 9); }),
      cellInto<std::int64_t>(col::kScrambler, &ChannelEdit::Scrambler, parseScrambler),
      flagInto(col::kSignaling, &ChannelEdit::Signaling, "信令解码"),
      cellInto<std::int64_t>(col::kPTTID, &ChannelEdit::PTTID, parseCSVPTTID),
      cellInto<std::int64_t>(col::kSignalingSystem, &ChannelEdit::SignalingSystem, parseCSVSignaling),
      flagInto(col::kAprsReceive, &ChannelEdit::AprsReceive, "信标源"),
      cellInto<std::int64_t>(col::kAprsPTT, &ChannelEdit::AprsPTT, parseCSVAprsPTT),
      cellInto<std::int64_t>(col::kAprsChannel, &ChannelEdit::AprsTxChannel, parseCSVAprsChannel),
  };
  return steps;
}

// Only the columns in kCheckedHeaders are compared, and each may carry either of its two names.
Result<void> checkHeader(const CSVRow& header) {
  for (std::size_t column : csv_columns::kCheckedHeaders) {
    const auto& names = csv_columns::kColumns[column];
    const std::string cell = normalizeCSVCell(column < header.size() ? header[column] : "");
    if (cell != normalizeCSVCell(names.Header) && cell != normalizeCSVCell(names.Alternative)) {
      return fail(errorf("CSV 第 %d 列表头与 %s 不符，请使用该机型导出的信道表", column + 1, kRadioName));
    }
  }
  return {};
}

using RowOutcome = std::expected<ChannelCSVRow, RowFault>;

RowOutcome parseDataRow(std::int64_t k, const CSVRow& cells, std::vector<std::string>& warnings,
                        const ChannelRecordCheck& check) {
  RowParse p{.k = k, .cells = cells, .edit = {}, .warnings = warnings};
  // A blank number is accepted. A given one must equal the position: 5 in the third data row is
  // refused.
  if (std::string_view number = p.cell(col::kNumber); !number.empty()) {
    auto given = parseCSVInt(number, "", 1, kChannelCount);
    if (!given || *given != k) {
      return std::unexpected(RowFault{errorf("序号必须为 %d（CPS 按行位置导入）", k),
                                      errorf("第 %d 条数据行的序号必须为 %d（CPS 按行位置导入）", k, k)});
    }
  }
  bool empty = true;
  // Starts at the name, so a row with just a number is empty; columns beyond kChannelCSVColumns do
  // not count either.
  for (std::size_t column = col::kName; column < kChannelCSVColumns && empty; ++column) empty = p.cell(column).empty();
  if (empty) return ChannelCSVRow{.Number = k, .Empty = true, .Edit = {}};

  for (const RowStep& step : rowSteps()) {
    if (auto done = step(p); !done) return std::unexpected(done.error());
  }
  p.edit.Number = k;
  p.edit.Name = std::string(p.cell(col::kName));
  // No step of rowSteps fills this field. The 0 goes into the trial record, and planSlotEdit later
  // puts back the step byte of a slot already in use.
  p.edit.Step = 0;
  // A trial encoding on a zeroed record: it brings out values that applyChannelFields refuses and
  // gives check something to inspect. The record is then dropped and only the edit is kept.
  auto record = applyChannelFields(Bytes(kChannelRecordBytes, 0), nullptr, p.edit);
  if (!record) return p.inRow(record.error());
  if (check) {
    if (auto accepted = check(*record); !accepted) return p.inRow(accepted.error());
  }
  return ChannelCSVRow{.Number = k, .Empty = false, .Edit = std::move(p.edit)};
}

// Every data row through `take`, which is told each row's outcome and says whether to go on.
template <class Take>
Result<ChannelCSVParse> eachDataRow(std::span<const CSVRow> rows, const ChannelRecordCheck& check, Take take) {
  // rows must contain the header row, since front() is read below; readCSVTable ensures this by
  // refusing an empty table.
  CPS_TRY(checkChannelCSVWidth(rows));
  CPS_TRY(checkHeader(rows.front()));
  const std::size_t dataRows = rows.size() - 1;
  if (dataRows > static_cast<std::size_t>(kChannelCount)) {
    return fail(errorf("CSV 有 %d 条数据行，超过 %d 条信道容量", dataRows, kChannelCount));
  }
  ChannelCSVParse parsed;
  parsed.Rows.reserve(dataRows);
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const auto k = static_cast<std::int64_t>(i);
    RowOutcome row = parseDataRow(k, rows[i], parsed.Warnings, check);
    // A good row is moved from before take sees it, so take may test the outcome and read its
    // error, but not the row's content.
    if (row) parsed.Rows.push_back(std::move(*row));
    CPS_TRY(take(k, row));
  }
  return parsed;
}

}  // namespace

Result<ChannelCSVParse> ParseChannelCSVRows(std::span<const CSVRow> rows) {
  return eachDataRow(rows, {}, [](std::int64_t, const RowOutcome& row) -> Result<void> {
    if (!row) return fail(row.error().message);
    return {};
  });
}

Result<ChannelCSVCheck> CheckChannelCSVRows(std::span<const CSVRow> rows, const ChannelRecordCheck& check) {
  std::vector<CSVRefusal> refused;
  // Returning success for bad rows too keeps the loop going. Parse.Rows then lacks the refused
  // rows, so an index into it need not match the channel; use Number. A wrong width, header or row
  // count still fails the whole call.
  CPS_ASSIGN_OR_RETURN(auto&& parsed, eachDataRow(rows, check, [&](std::int64_t k, const RowOutcome& row) -> Result<void> {
    if (!row) refused.push_back({.Row = k, .Number = k, .Message = row.error().cause.text()});
    return {};
  }));
  return ChannelCSVCheck{.Parse = std::move(parsed), .Refused = std::move(refused)};
}

Result<ChannelCSVParse> ParseChannelCSV(std::span<const std::uint8_t> bytes) {
  CPS_ASSIGN_OR_RETURN(auto&& rows, readCSVTable(bytes));
  return ParseChannelCSVRows(rows);
}

Result<ChannelCSVPlan> BuildChannelCSVUpdates(std::span<const ChannelCSVRow> rows,
                                              std::span<const std::uint8_t> attributes,
                                              std::span<const std::uint8_t> records, UnlistedSlots unlisted) {
  // Rows are read by position below: rows[n - 1] must be channel n, without gaps, as
  // ParseChannelCSVRows delivers them. One edit that cannot be planned fails the whole plan.
  auto plan = csv_plan::currentPlan(attributes, records);
  if (!plan) return plan;
  for (ChannelCSVUpdate& u : plan->Updates) {
    const std::int64_t n = u.Number;
    const bool used = isUsedChannelAttribute(u.BeforeAttribute);
    const bool missing = n > static_cast<std::int64_t>(rows.size());
    if (missing || rows[static_cast<std::size_t>(n - 1)].Empty) {
      // Keep leaves missing and blank rows alike as currentPlan made them.
      if (unlisted == UnlistedSlots::Keep) continue;
      csv_plan::emptySlot(u);
      // With ten data rows and slot 11 in use, slot 11 is emptied with this warning; a blank row
      // inside the file empties its slot without one.
      if (missing && used) plan->Warnings.push_back(formatMessage("CSV 未提供 CH%03d；该槽将按空行删除", n));
    } else if (auto edited = csv_plan::planSlotEdit(u, n, rows[static_cast<std::size_t>(n - 1)].Edit, nullptr, plan->Warnings);
               !edited) {
      return fail(edited.error());
    }
    csv_plan::settle(u);
  }
  return plan;
}

}  // namespace cps
