/*
 * Checks the conversions between CSV cell text and stored channel numbers, in both directions.
 * Parsers that yield an integer go through one shared helper, which walks a table of cells and
 * compares either the value or the exact error text. Frequencies and tones have other result
 * types, so those tests carry their own tables and loops. In these tables an empty error string
 * means that the cell must parse. The last test goes the other way, from stored numbers to the
 * spellings written on export.
 */
#include "cps/channels/csv_cells.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using IntParser = std::function<cps::Result<std::int64_t>(std::string_view)>;

// A cell and what the parser makes of it: a value, or the error text.
struct Cell {
  std::string cell;
  // Compared only when error is empty; rows that expect an error put 0 here as filler.
  std::int64_t value;
  std::string error;
};

// ASSERT leaves only this helper: a cell wrongly accepted or refused ends its table, but the
// calling test goes on to its next table. A wrong value or text is an EXPECT, so the loop
// continues.
void expectCells(const std::string& name, const IntParser& parse, const std::vector<Cell>& cells) {
  for (const Cell& c : cells) {
    // Failures all point at the same lines of this helper, so the trace has to name the table and
    // the cell.
    SCOPED_TRACE(name + " " + c.cell);
    auto got = parse(c.cell);
    if (c.error.empty()) {
      ASSERT_TRUE(got) << got.error().text();
      EXPECT_EQ(*got, c.value);
    } else {
      ASSERT_FALSE(got) << *got;
      EXPECT_EQ(got.error().text(), c.error);
    }
  }
}

// Inner blanks go as well as outer ones, and the full-width space U+3000 counts like a tab. Ä
// keeps its case because only ASCII letters are lowered.
TEST(CSVCells, NormalisationDropsEveryWhiteSpaceAndLowersAsciiOnly) {
  EXPECT_EQ(cps::normalizeCSVCell(" Scan all CH "), "scanallch");
  EXPECT_EQ(cps::normalizeCSVCell("Start & End"), "start&end");
  EXPECT_EQ(cps::normalizeCSVCell("信道\u3000A\t"), "信道a");
  EXPECT_EQ(cps::normalizeCSVCell("ÄB"), "Äb");
}

TEST(CSVCells, Integers) {
  // Both bounds are inclusive and reappear in the message. The 20-digit cell does not fit into 64
  // bits and must give the ordinary range error instead of wrapping. A cell of blanks counts as
  // empty, not as malformed.
  expectCells("int", [](std::string_view c) { return cps::parseCSVInt(c, "静噪", 0, 9); },
              {{"0", 0, ""}, {" 9 ", 9, ""}, {"+3", 3, ""}, {"-0", 0, ""},
               {"", 0, "静噪 不能为空"}, {"  ", 0, "静噪 不能为空"},
               {"10", 0, "静噪 应为 0..9 的整数"}, {"-1", 0, "静噪 应为 0..9 的整数"},
               {"1.0", 0, "静噪 应为 0..9 的整数"}, {"+-1", 0, "静噪 应为 0..9 的整数"},
               {"99999999999999999999", 0, "静噪 应为 0..9 的整数"}, {"1 2", 0, "静噪 应为 0..9 的整数"}});
}

TEST(CSVCells, Frequencies) {
  struct Case {
    std::string cell;
    double value;
    std::string error;
  };
  // Text that a C-style number parser accepts is not enough: inf, nan, zero and negatives are
  // refused, while a plus sign and an exponent pass (1.455e2 is 145.5).
  const std::vector<Case> cases{
      {"145.5", 145.5, ""},   {" 430.02500 ", 430.025, ""}, {"+145", 145, ""}, {"1.455e2", 145.5, ""},
      {"", 0, "接收频率 不能为空"}, {"0", 0, "接收频率 不是有效频率"}, {"-145", 0, "接收频率 不是有效频率"},
      {"abc", 0, "接收频率 不是有效频率"}, {"inf", 0, "接收频率 不是有效频率"}, {"nan", 0, "接收频率 不是有效频率"},
      {"145,5", 0, "接收频率 不是有效频率"},
  };
  for (const Case& c : cases) {
    auto got = cps::parseCSVFloat(c.cell, "接收频率");
    if (c.error.empty()) {
      ASSERT_TRUE(got) << c.cell;
      EXPECT_DOUBLE_EQ(*got, c.value);
    } else {
      ASSERT_FALSE(got) << c.cell;
      EXPECT_EQ(got.error().text(), c.error);
    }
  }
}

TEST(CSVCells, OnOff) {
  // Turns the bool into 0 or 1 so that the integer helper can be reused; the explicit return type
  // lets the error come back through the same lambda.
  expectCells("bool", [](std::string_view c) -> cps::Result<std::int64_t> {
                CPS_ASSIGN_OR_RETURN(auto&& on, cps::csvBool(c, "倒频"));
                return on ? 1 : 0;
              },
              {{"0", 0, ""}, {"OFF", 0, ""}, {"False", 0, ""}, {"关", 0, ""}, {"否", 0, ""}, {"关闭", 0, ""},
               {"關閉", 0, ""}, {"1", 1, ""}, {" On ", 1, ""}, {"TRUE", 1, ""}, {"开", 1, ""}, {"是", 1, ""},
               {"开启", 1, ""}, {"打开", 1, ""}, {"打開", 1, ""},
               {"", 0, "倒频 值 \"\" 不是 OFF/ON"}, {" yes ", 0, "倒频 值 \"yes\" 不是 OFF/ON"}});
}

TEST(CSVCells, ToneKindsAndValues) {
  struct Case {
    std::string kind;
    std::string value;
    std::int64_t wantKind;
    std::uint32_t wantValue;
    std::string error;
  };
  // CTCSS values are stored in tenths of a hertz, so 88.5 becomes 885. DCS codes are read as
  // octal, so 023 becomes 2 * 8 + 3 = 19, and 800 fails because 8 is no octal digit. Kind 0
  // ignores the value cell.
  const std::vector<Case> cases{
      {"Null", "whatever", 0, 0, ""},      {"OFF", "", 0, 0, ""},        {"无", "", 0, 0, ""},
      {"关闭亚音", "", 0, 0, ""},          {"0", "88.5", 0, 0, ""},       {"CTCSS", "88.5", 1, 885, ""},
      {"Ctcss", " 67 ", 1, 670, ""},       {"模拟亚音", "254.1", 1, 2541, ""}, {"CTCSS亚音", "100.0", 1, 1000, ""},
      {"DCS-N", "023", 2, 19, ""},         {"NDCS", "754", 2, 0754, ""},  {"DN", "23", 2, 19, ""},
      {"数字亚音", "047", 2, 047, ""},     {"IDCS", "023", 3, 19, ""},    {"DCS-I", "411", 3, 0411, ""},
      {"反向數位亞音", "023", 3, 19, ""},  {"3", "023", 3, 19, ""},
      {"RAW23", "0x1", 0, 0, "发射亚音 类型 \"RAW23\" 不在官方 CSV 枚举中"},
      {"DCS", "023", 0, 0, "发射亚音 类型 \"DCS\" 不在官方 CSV 枚举中"},
      {"CTCSS", "", 0, 0, "发射亚音：请输入亚音数值"},
      {"CTCSS", "300.0", 0, 0, "发射亚音：亚音值超出原厂范围：300.0 Hz"},
      {"DCS-N", "800", 0, 0, "发射亚音：DCS 码必须是 0..777 的三位八进制样式"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind + " " + c.value);
    auto tone = cps::csvTone(c.kind, c.value, "发射亚音");
    if (c.error.empty()) {
      ASSERT_TRUE(tone) << tone.error().text();
      EXPECT_EQ(tone->Kind, c.wantKind);
      EXPECT_EQ(tone->Value, c.wantValue);
    } else {
      ASSERT_FALSE(tone);
      EXPECT_EQ(tone.error().text(), c.error);
    }
  }
}

TEST(CSVCells, EnumeratedColumns) {
  // Lists are numbered from 1 in the file and from 0 in storage, so cell 32 gives 31, while stored
  // 32 means all channels and 255 means none.
  expectCells("scan", cps::parseCSVScan,
              {{"Null", 255, ""}, {"无", 255, ""}, {"無", 255, ""}, {"Scan all CH", 32, ""}, {"扫描所有信道", 32, ""},
               {"掃描所有信道", 32, ""}, {"1", 0, ""}, {"32", 31, ""},
               {"0", 0, "扫描列表 应为 1..32 的整数"}, {"33", 0, "扫描列表 应为 1..32 的整数"},
               {"", 0, "扫描列表 不能为空"}});
  expectCells("power", cps::parseCSVPower,
              {{"LowPower", 0, ""}, {"低", 0, ""}, {"低功率", 0, ""}, {"0", 0, ""}, {"High Power", 1, ""},
               {"高", 1, ""}, {"高功率", 1, ""}, {"UltraHighPower", 2, ""}, {"超高", 2, ""}, {"超高功率", 2, ""},
               {"2", 2, ""}, {"Mid", 0, "功率值 \"Mid\" 不在官方 CSV 枚举中"}, {"3", 0, "功率值 \"3\" 不在官方 CSV 枚举中"}});
  expectCells("pttid", cps::parseCSVPTTID,
              {{"OFF", 0, ""}, {"关闭", 0, ""}, {"Start", 1, ""}, {"开始", 1, ""}, {"End", 2, ""}, {"结束", 2, ""},
               {"Start & End", 3, ""}, {"StartAndEnd", 3, ""}, {"开始&结束", 3, ""}, {"开始和结束", 3, ""},
               {"3", 3, ""}, {"both", 0, "PTTID 值 \"both\" 不在官方 CSV 枚举中"}});
  expectCells("signaling", cps::parseCSVSignaling,
              {{"DTMF", 0, ""}, {"0", 0, ""}, {"5TONE", 1, ""}, {"5-Tone", 1, ""}, {"五音", 1, ""},
               {"", 0, "信令系统值 \"\" 不在官方 CSV 枚举中"}});
  // Unlike PTTID, this column has no combined start and end value, so 3 is refused.
  expectCells("aprs ptt", cps::parseCSVAprsPTT,
              {{"Null", 0, ""}, {"OFF", 0, ""}, {"无", 0, ""}, {"Start", 1, ""}, {"开始", 1, ""}, {"End", 2, ""},
               {"结束", 2, ""}, {"3", 0, "APRS PTT 值 \"3\" 不在官方 CSV 枚举中"}});
  expectCells("aprs channel", cps::parseCSVAprsChannel,
              {{"Current Channel", 0, ""}, {"current", 0, ""}, {"当前信道", 0, ""}, {"0", 0, ""},
               {"Channel A", 9, ""}, {"a", 9, ""}, {"信道A", 9, ""}, {"对应信道 A", 9, ""}, {"Channel B", 10, ""},
               {"B", 10, ""}, {"对应信道B", 10, ""}, {"Channel 9", 9, ""}, {"9", 9, ""}, {"信道 5", 5, ""},
               {"channel 5", 0, "APRS 发射信道 应为 1..10 的整数"}, {"11", 0, "APRS 发射信道 应为 1..10 的整数"},
               {"", 0, "APRS 发射信道 不能为空"}});
}

TEST(CSVCells, ExportSpellings) {
  struct Case {
    std::int64_t kind;
    std::uint32_t value;
    std::string kindCell;
    std::string valueCell;
  };
  // The reverse of the tone parsing: 19 is written as three octal digits with a leading zero, 885
  // with one decimal.
  for (const Case& c : std::vector<Case>{{0, 0, "Null", ""}, {1, 885, "Ctcss", "88.5"}, {1, 2541, "Ctcss", "254.1"},
                                         {2, 19, "NDCS", "023"}, {3, 0754, "IDCS", "754"}}) {
    const auto cells = cps::toneCSVValue(cps::DecodeTone(c.kind, c.value));
    EXPECT_EQ(cells.kind, c.kindCell);
    EXPECT_EQ(cells.value, c.valueCell);
  }
  EXPECT_EQ(cps::scanCSV(255), "Null");
  EXPECT_EQ(cps::scanCSV(32), "Scan all CH");
  EXPECT_EQ(cps::scanCSV(0), "1");
  EXPECT_EQ(cps::scanCSV(31), "32");
  EXPECT_EQ(cps::aprsChannelCSV(0), "Current Channel");
  EXPECT_EQ(cps::aprsChannelCSV(4), "4");
  // 9 and 10 leave as letters, not digits.
  EXPECT_EQ(cps::aprsChannelCSV(9), "Channel A");
  EXPECT_EQ(cps::aprsChannelCSV(10), "Channel B");
}

}  // namespace
