/*
 * Reads and writes CSV text. Bytes are decoded to UTF-8, cut into rows by CSVParser and refused
 * when no row results; checkChannelCSVWidth adds the minimum width the channel layout needs.
 * CSVParser moves one cursor forward, and its field readers leave it at a comma, a line end or the
 * end of the text, which nextRow relies on. writeCSV goes the other way and quotes the fields that
 * needsQuotes picks out.
 */
#include "cps/channels/csv_text.hpp"

#include "cps/core/format.hpp"
#include "cps/core/utf8.hpp"
#include "cps/text/iconv_codec.hpp"

namespace cps {
namespace {

// One pass over the text, field by field.
class CSVParser {
 public:
  explicit CSVParser(std::string_view text) : text_(text) {}

  Result<std::vector<CSVRow>> rows() {
    std::vector<CSVRow> rows;
    while (!atEnd()) {
      // Line ends at the end of the text make no row, while a blank line between rows becomes a
      // row with one empty field.
      if (onlyLineEndsLeft()) break;
      CPS_ASSIGN_OR_RETURN(auto&& row, nextRow());
      rows.push_back(std::move(row));
    }
    return rows;
  }

 private:
  bool atEnd() const { return at_ >= text_.size(); }
  char peek() const { return text_[at_]; }
  // A lone carriage return is no line end: plainField refuses it and quotedField keeps it as data.
  bool atLineEnd() const { return peek() == '\n' || (peek() == '\r' && at_ + 1 < text_.size() && text_[at_ + 1] == '\n'); }
  void skipLineEnd() { at_ += peek() == '\r' ? 2 : 1; }

  bool onlyLineEndsLeft() const { return text_.find_first_not_of("\r\n", at_) == std::string_view::npos; }

  Result<CSVRow> nextRow() {
    ++line_;
    CSVRow row;
    while (true) {
      // Also runs at the end of the text, so "a," yields a second, empty field after the comma.
      CPS_ASSIGN_OR_RETURN(auto&& field, !atEnd() && peek() == '"' ? quotedField() : plainField());
      row.push_back(std::move(field));
      if (atEnd()) return row;
      if (peek() == ',') {
        ++at_;
        continue;
      }
      skipLineEnd();
      return row;
    }
  }

  Result<std::string> plainField() {
    const std::size_t start = at_;
    while (!atEnd() && peek() != ',' && !atLineEnd()) {
      if (peek() == '"') return fail(errorf("第 %d 行：未加引号的字段中出现双引号", line_));
      if (peek() == '\r') return fail(errorf("第 %d 行：未加引号的字段中出现单独的回车符", line_));
      ++at_;
    }
    return std::string(text_.substr(start, at_ - start));
  }

  Result<std::string> quotedField() {
    // Kept because line_ advances with each line break inside the quotes; the error for an
    // unclosed field names the line where it opened.
    const int opened = line_;
    ++at_;
    std::string field;
    while (true) {
      if (atEnd()) return fail(errorf("第 %d 行：引号字段没有结束", opened));
      const char c = peek();
      if (c == '"') {
        // A doubled quote is one quote of data, so "a""b" reads as a"b; a single one closes the
        // field.
        if (at_ + 1 < text_.size() && text_[at_ + 1] == '"') {
          field += '"';
          at_ += 2;
          continue;
        }
        ++at_;
        if (!atEnd() && peek() != ',' && !atLineEnd()) {
          return fail(errorf("第 %d 行：引号字段结束后还有多余字符", line_));
        }
        return field;
      }
      if (atLineEnd()) {
        // CRLF and LF both become a single LF in the field.
        skipLineEnd();
        field += '\n';
        ++line_;
        continue;
      }
      field += c;
      ++at_;
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
  int line_ = 0;
};

bool needsQuotes(std::string_view field) {
  if (field.empty()) return false;
  if (field == "\\.") return true;
  if (field.find_first_of(",\"\r\n") != std::string_view::npos) return true;
  // White space at the start is quoted. An empty field has returned above, so decodeRune gets at
  // least one byte.
  return utf8::isWhiteSpace(utf8::decodeRune(field).first);
}

void appendField(std::string& out, std::string_view field) {
  if (!needsQuotes(field)) {
    out += field;
    return;
  }
  out += '"';
  for (char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace

Result<std::string> decodeCSVText(std::span<const std::uint8_t> bytes) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // Removed first, or the mark would stay in the first header cell.
  if (text.starts_with(kUTF8ByteOrderMark)) text.remove_prefix(kUTF8ByteOrderMark.size());
  // Plain ASCII and other valid UTF-8 return here; the GB18030 codec gets only bytes that fail
  // this test.
  if (utf8::isValid(text)) return std::string(text);
  auto codec = IconvCodec::open("UTF-8", "GB18030");
  if (!codec) return fail(errorf("CSV 不是 UTF-8 或 GB18030 编码：%w", codec.error()));
  auto decoded = codec->convert(text);
  if (!decoded) return fail(errorf("CSV 不是 UTF-8 或 GB18030 编码：%w", decoded.error()));
  return decoded;
}

Result<std::vector<CSVRow>> parseCSV(std::string_view text) { return CSVParser(text).rows(); }

Result<std::vector<CSVRow>> readCSVTable(std::span<const std::uint8_t> bytes) {
  CPS_ASSIGN_OR_RETURN(auto&& text, decodeCSVText(bytes));
  auto rows = parseCSV(text);
  if (!rows) return fail(errorf("解析 CSV：%w", rows.error()));
  if (rows->empty()) return fail(Error::plain("CSV 为空"));
  return rows;
}

Result<void> checkChannelCSVWidth(std::span<const CSVRow> rows) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::size_t fields = rows[i].size();
    if (fields < kChannelCSVColumns) {
      // The number counts rows, not text lines, so it can differ from the parser's line after a
      // quoted line break. Extra columns are allowed.
      return fail(errorf("CSV 第 %d 行只有 %d 列，至少需要 %d 列", i + 1, fields, kChannelCSVColumns));
    }
  }
  return {};
}

Result<std::vector<CSVRow>> readCSVRows(std::span<const std::uint8_t> bytes) {
  auto rows = readCSVTable(bytes);
  if (!rows) return fail(rows.error());
  CPS_TRY(checkChannelCSVWidth(*rows));
  return rows;
}

std::string writeCSV(std::span<const CSVRow> rows) {
  std::string out;
  for (const CSVRow& row : rows) {
    // A lone empty field is quoted: a blank line at the end of a file is no row.
    if (row.size() == 1 && row.front().empty()) {
      out += "\"\"\r\n";
      continue;
    }
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i > 0) out += ',';
      appendField(out, row[i]);
    }
    // The last row gets a line end too; CSVParser makes no further row of it.
    out += "\r\n";
  }
  return out;
}

}  // namespace cps
