#pragma once

#include <cstdint>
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

  static constexpr auto fields() {
    return std::tuple{field("number", &ChannelCSVUpdate::Number),
                      field("empty", &ChannelCSVUpdate::Empty),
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

// Plans all 999 slots from the rows against the current attribute table (at least 999
// bytes) and record area (999 records). A missing row empties its slot; a slot that
// was used keeps its step byte.
Result<ChannelCSVPlan> BuildChannelCSVUpdates(std::span<const ChannelCSVRow> rows,
                                              std::span<const std::uint8_t> attributes,
                                              std::span<const std::uint8_t> records);

// The file: a UTF-8 byte-order mark, the header and 999 rows with CRLF line ends. The
// first channel the layout cannot express refuses the whole export.
Result<Bytes> ExportChannelCSV(std::span<const std::uint8_t> attributes, std::span<const std::uint8_t> records);

}  // namespace cps
