#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "cps/channels/channel_codec.hpp"
#include "cps/channels/csv_text.hpp"
#include "cps/core/error.hpp"
#include "cps/core/le_view.hpp"
#include "cps/core/record_fields.hpp"

// The channel table as the maker's CSV layout holds it: a header row, then one row per
// slot by position (data row k is slot k), 22 columns. Import plans the new contents
// of all 999 slots; export renders them, refusing what the layout cannot express.
namespace cps {

// A row refused by an import or a slot left out of an export (`row` 0). The common
// layout counts the header as row 1; the maker's layout counts data rows, as its own
// messages do, so there the row is the slot.
struct CSVRefusal {
  std::int64_t Row = 0;
  std::int64_t Number = 0;  // the slot, 0 when the row names none
  std::string Message;

  static constexpr auto fields() {
    return std::tuple{field("row", &CSVRefusal::Row, kOmitEmpty), field("number", &CSVRefusal::Number, kOmitEmpty),
                      field("message", &CSVRefusal::Message)};
  }
};

// One data row: an empty one (nothing beyond column 0) or a whole channel edit.
struct ChannelCSVRow {
  std::int64_t Number = 0;
  bool Empty = false;
  ChannelEdit Edit;
};

struct ChannelCSVParse {
  std::vector<ChannelCSVRow> Rows;
  std::vector<std::string> Warnings;
};

// Checks the header and every data row; the first failure ends the parse.
Result<ChannelCSVParse> ParseChannelCSV(std::span<const std::uint8_t> bytes);
// The same over the rows of a file already read.
Result<ChannelCSVParse> ParseChannelCSVRows(std::span<const CSVRow> rows);

// What the radio refuses of a channel record that the layout itself accepts.
using ChannelRecordCheck = std::function<Result<void>(std::span<const std::uint8_t> record)>;

// The rows that parse, and every data row that does not, in row order.
struct ChannelCSVCheck {
  ChannelCSVParse Parse;
  std::vector<CSVRefusal> Refused;
};

// As ParseChannelCSVRows, but a bad data row does not end the parse: each is named
// with its cause, and a row the layout accepts is also put to `check` as the record it
// gives. A bad header, width or row count still ends it.
Result<ChannelCSVCheck> CheckChannelCSVRows(std::span<const CSVRow> rows, const ChannelRecordCheck& check = {});

// What an import does to one slot.
struct ChannelCSVUpdate {
  std::int64_t Number = 0;
  bool Empty = false;  // the slot is empty after the import
  std::uint8_t BeforeAttribute = kEmptyChannelAttribute;
  std::uint8_t AfterAttribute = kEmptyChannelAttribute;
  Bytes BeforeRecord;  // the records are not part of the JSON
  Bytes AfterRecord;
  bool Changed = false;
  bool RecordChanged = false;
  bool AttributeChange = false;
  bool Listed = false;  // the file gives a channel for the slot

  static constexpr auto fields() {
    return std::tuple{field("number", &ChannelCSVUpdate::Number),
                      field("empty", &ChannelCSVUpdate::Empty),
                      field("listed", &ChannelCSVUpdate::Listed),
                      field("beforeAttribute", &ChannelCSVUpdate::BeforeAttribute),
                      field("afterAttribute", &ChannelCSVUpdate::AfterAttribute),
                      field("changed", &ChannelCSVUpdate::Changed),
                      field("recordChanged", &ChannelCSVUpdate::RecordChanged),
                      field("attributeChanged", &ChannelCSVUpdate::AttributeChange)};
  }
};

struct ChannelCSVPlan {
  std::vector<ChannelCSVUpdate> Updates;  // 999, slot order
  std::vector<std::string> Warnings;
};

// What becomes of a slot the file gives no channel for (a missing or an empty row).
enum class UnlistedSlots { Empty, Keep };

// Plans all 999 slots from the rows against the current attribute table (at least 999
// bytes) and record area (999 records). By the layout's rule a missing row empties its
// slot; with UnlistedSlots::Keep such a slot stays as it is. A slot that was used
// keeps its step byte.
Result<ChannelCSVPlan> BuildChannelCSVUpdates(std::span<const ChannelCSVRow> rows,
                                              std::span<const std::uint8_t> attributes,
                                              std::span<const std::uint8_t> records,
                                              UnlistedSlots unlisted = UnlistedSlots::Empty);

// The file: a UTF-8 byte-order mark, the header and 999 rows with CRLF line ends. The
// first channel the layout cannot express refuses the whole export.
Result<Bytes> ExportChannelCSV(std::span<const std::uint8_t> attributes, std::span<const std::uint8_t> records);

struct ChannelCSVExport {
  Bytes File;
  std::size_t Channels = 0;
  std::vector<CSVRefusal> Refused;  // by slot, `row` 0
};

// The same file, but a channel the layout cannot express is left out and named: its
// row holds only its slot number, as an empty slot's does.
Result<ChannelCSVExport> ExportChannelCSVLeavingOut(std::span<const std::uint8_t> attributes,
                                                   std::span<const std::uint8_t> records);

}  // namespace cps
