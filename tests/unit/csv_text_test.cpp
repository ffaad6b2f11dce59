/*
 * Checks the CSV layer in both directions, from bytes to text to rows and back to text.
 * decodeCSVText settles the encoding and parseCSV splits text into rows of varying length, while
 * readCSVRows starts from bytes and also demands a non-empty table with at least 22 columns in a
 * row. writeCSV is tested through parseCSV, so the quoting rules of the two must agree.
 */
#include "cps/channels/csv_text.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cps/text/iconv_codec.hpp"
#include "text_bytes.hpp"

namespace {

using cps::CSVRow;
using ::testing::HasSubstr;

using testing_support::bytesOf;

struct ParseCase {
  std::string name;
  std::string text;
  std::vector<CSVRow> rows;
  std::string error;  // empty: must parse
};

TEST(CSVReader, ParsesStrictRFC4180WithMixedLineEnds) {
  const std::vector<ParseCase> cases{
      {"plain LF", "a,b\nc,d\n", {{"a", "b"}, {"c", "d"}}, ""},
      {"CRLF and LF mixed", "a,b\r\nc,d\ne,f", {{"a", "b"}, {"c", "d"}, {"e", "f"}}, ""},
      {"variable field counts", "a\nb,c,d\n", {{"a"}, {"b", "c", "d"}}, ""},
      {"empty fields", ",,\n", {{"", "", ""}}, ""},
      {"quoted comma and doubled quote", "\"a,b\",\"say \"\"hi\"\"\"\n", {{"a,b", "say \"hi\""}}, ""},
      {"quoted line ends read as LF", "\"x\r\ny\nz\",q\n", {{"x\ny\nz", "q"}}, ""},
      {"empty quoted field", "\"\",a\n", {{"", "a"}}, ""},
      {"trailing blank lines are not rows", "a\r\n\r\n\n", {{"a"}}, ""},
      {"a blank line inside is a row", "a\n\nb\n", {{"a"}, {""}, {"b"}}, ""},
      {"UTF-8 text kept", "名称,中继\n", {{"名称", "中继"}}, ""},
      {"spaces kept", " a , b \n", {{" a ", " b "}}, ""},
      {"stray quote in a plain field", "ab\"c,d\n", {}, "第 1 行：未加引号的字段中出现双引号"},
      {"quote after leading space", "a, \"b\"\n", {}, "第 1 行：未加引号的字段中出现双引号"},
      {"text after a closing quote", "a\n\"b\"c\n", {}, "第 2 行：引号字段结束后还有多余字符"},
      {"unclosed quote", "a\n\"b,c\n", {}, "第 2 行：引号字段没有结束"},
      {"lone carriage return", "a\rb,c\n", {}, "第 1 行：未加引号的字段中出现单独的回车符"},
      {"nothing at all", "", {}, ""},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto rows = cps::parseCSV(c.text);
    // Empty text succeeds here with no rows, since its case has no error. Refusing an empty file
    // is left to readCSVRows.
    if (c.error.empty()) {
      ASSERT_TRUE(rows) << rows.error().text();
      EXPECT_EQ(*rows, c.rows);
    } else {
      ASSERT_FALSE(rows);
      EXPECT_EQ(rows.error().text(), c.error);
    }
  }
}

TEST(CSVReader, RefusesEmptyFilesShortRowsAndWrapsParseErrors) {
  // 21 commas make 22 empty fields, the least width that readCSVRows accepts.
  const std::string full(21, ',');
  struct Case {
    std::string text;
    std::string error;
  };
  const std::vector<Case> cases{
      {"", "CSV 为空"},
      {"\xEF\xBB\xBF\r\n", "CSV 为空"},
      {full + "\n" + full + "\n" + "a,b,c\n", "CSV 第 3 行只有 3 列，至少需要 22 列"},
      {full + "\n\"open", "解析 CSV：第 2 行：引号字段没有结束"},
  };
  for (const Case& c : cases) {
    auto rows = cps::readCSVRows(bytesOf(c.text));
    ASSERT_FALSE(rows) << c.text;
    EXPECT_EQ(rows.error().text(), c.error);
  }
  auto rows = cps::readCSVRows(bytesOf(full + "\n" + full + ",extra\n"));
  ASSERT_TRUE(rows);
  // Extra columns are kept and not cut off: 22 commas give 23 fields.
  EXPECT_EQ((*rows)[1].size(), 23u);
}

TEST(CSVText, DropsTheByteOrderMarkAndFallsBackToGB18030) {
  auto gb = cps::IconvCodec::open("GB18030", "UTF-8").value().convert("名称,中继台");
  ASSERT_TRUE(gb);
  // Guards the test itself: if the converted bytes still read as UTF-8, the cases below would pass
  // without the fallback.
  ASSERT_FALSE(gb->starts_with("名称"));
  struct Case {
    std::string bytes;
    std::string text;
  };
  const std::vector<Case> cases{
      {"plain", "plain"},
      {"\xEF\xBB\xBF名称", "名称"},
      {*gb, "名称,中继台"},
      {"\xEF\xBB\xBF" + *gb, "名称,中继台"},
  };
  for (const Case& c : cases) {
    auto text = cps::decodeCSVText(bytesOf(c.bytes));
    ASSERT_TRUE(text) << text.error().text();
    EXPECT_EQ(*text, c.text);
  }
  // 0x81 opens a multi-byte character in GB18030 and nothing follows it, and it cannot start a
  // character in UTF-8, so both decodings fail.
  auto broken = cps::decodeCSVText(bytesOf("ok\x81"));
  ASSERT_FALSE(broken);
  EXPECT_THAT(broken.error().text(), ::testing::StartsWith("CSV 不是 UTF-8 或 GB18030 编码："));
}

// Commas, quotes, line feeds, carriage returns and leading white space call for quotes, as does a
// field that is exactly \. and nothing more. Trailing space does not.
TEST(CSVWriter, QuotesOnlyWhereNeededAndEndsLinesWithCRLF) {
  struct Case {
    std::string field;
    std::string written;
  };
  const std::vector<Case> cases{
      {"plain", "plain"},     {"", ""},
      {"a,b", "\"a,b\""},     {"say \"x\"", "\"say \"\"x\"\"\""},
      {"two\nlines", "\"two\nlines\""}, {"cr\rin", "\"cr\rin\""},
      {" lead", "\" lead\""}, {"\tlead", "\"\tlead\""},
      {"\u3000全角", "\"\u3000全角\""}, {"trail ", "trail "},
      {"\\.", "\"\\.\""},     {"\\.x", "\\.x"},
      {"中文", "中文"},
  };
  for (const Case& c : cases) {
    // The second field keeps the line from being blank when the tested field is empty; parseCSV
    // does not count a trailing blank line as a row.
    const std::vector<CSVRow> rows{{c.field, "z"}};
    EXPECT_EQ(cps::writeCSV(rows), c.written + ",z\r\n") << c.field;
    auto back = cps::parseCSV(cps::writeCSV(rows));
    ASSERT_TRUE(back) << c.field;
    EXPECT_EQ(*back, rows) << c.field;
  }
}

}  // namespace
