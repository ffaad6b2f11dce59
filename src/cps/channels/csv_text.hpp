#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cps/core/error.hpp"
#include "cps/core/le_view.hpp"

// CSV files as the channel tables travel in: comma-separated, double-quote quoting,
// LF or CRLF line ends, any number of fields per row.
namespace cps {

using CSVRow = std::vector<std::string>;

// The columns of the channel layout; rows with fewer are refused.
inline constexpr std::size_t kChannelCSVColumns = 22;

inline constexpr std::string_view kUTF8ByteOrderMark = "\xEF\xBB\xBF";

// The file's text in UTF-8: without a leading byte-order mark, taken as UTF-8 when it
// is valid UTF-8 and as GB18030 otherwise.
Result<std::string> decodeCSVText(std::span<const std::uint8_t> bytes);

// Parses CSV text strictly: a quote inside an unquoted field, text after a closing
// quote and an unclosed quote are errors. A CRLF inside a quoted field reads as LF.
// Blank lines at the end of the text are not rows; any other line is.
Result<std::vector<CSVRow>> parseCSV(std::string_view text);

// The rows of a CSV file's bytes, of any width; an empty file is refused.
Result<std::vector<CSVRow>> readCSVTable(std::span<const std::uint8_t> bytes);

// Refuses the first row with fewer than 22 fields.
Result<void> checkChannelCSVWidth(std::span<const CSVRow> rows);

// The rows of a CSV file's bytes; an empty file and a row of fewer than 22 fields
// are refused.
Result<std::vector<CSVRow>> readCSVRows(std::span<const std::uint8_t> bytes);

// Rows as CSV text with CRLF line ends. A field is quoted only when it holds a comma,
// a quote, CR or LF, begins with white space, or is exactly "\.".
std::string writeCSV(std::span<const CSVRow> rows);

}  // namespace cps
