/*
 * Checks the path of a channel CSV in both directions: file bytes are parsed into numbered rows,
 * the rows are compared with a radio's attribute table and records to plan updates, and the same
 * memory is exported back to CSV. Rows are tied to slots by position, so row k always concerns
 * slot k. Planning returns updates and leaves the memory it was given as it was. Parsing and
 * export stop with an error that names the row or channel. The last test joins the three stages
 * and expects a round trip to change nothing.
 */
#include "cps/channels/channel_csv.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "channel_csv_fixture.hpp"
#include "cps/channels/csv_text.hpp"
#include "cps/core/le_view.hpp"

namespace {

using cps::Bytes;
using cps::CSVRow;
using ::testing::ElementsAre;

using namespace channel_csv_fixture;

// Builds the file through the CSV writer, so cells are quoted as in a real export. Pass another
// header to test the header checks.
Bytes fileOf(const std::vector<CSVRow>& data, const CSVRow& header = kExportHeader) {
  std::vector<CSVRow> rows{header};
  rows.insert(rows.end(), data.begin(), data.end());
  const std::string text = cps::writeCSV(rows);
  return Bytes(text.begin(), text.end());
}

// Success comes back as a marker string, so a test can compare one value whether it expects an
// error or not.
std::string parseError(const std::vector<CSVRow>& data, const CSVRow& header = kExportHeader) {
  auto parsed = cps::ParseChannelCSV(fileOf(data, header));
  if (parsed) return "(parsed)";
  return parsed.error().text();
}

// Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
cps::ChannelCSVParse parsed(const std::vector<CSVRow>& data) {
  auto result = cps::ParseChannelCSV(fileOf(data));
  EXPECT_TRUE(result) << result.error().text();
  return result ? *result : cps::ChannelCSVParse{};
}

TEST(ChannelCSVParse, HeaderChecksOnlyFiveColumnsInEitherLanguage) {
  // Letter case and the doubled space in "APRS  PTT" make no difference, and the unchecked
  // headings may be blank.
  CSVRow english{"No.",       "Name", "RX Freq[MHZ]", "TX Freq[MHZ]", "", "", "", "", "", "", "", "",
                 "demode",    "",     "",             "",             "", "", "", "", "APRS  PTT", "aprs tx channel"};
  EXPECT_EQ(parseError({goodRow(1)}, english), "(parsed)");
  CSVRow anything = with(kExportHeader, {{0, "x"}, {1, "y"}, {4, "z"}, {19, "w"}});
  EXPECT_EQ(parseError({goodRow(1)}, anything), "(parsed)");
  // Columns are counted from 0 here and from 1 in the message, so index 2 is reported as column 3.
  for (std::size_t column : {2, 3, 12, 20, 21}) {
    EXPECT_EQ(parseError({goodRow(1)}, with(kExportHeader, {{column, "Freq"}})),
              "CSV 第 " + std::to_string(column + 1) + " 列表头与 Talvex 手台 不符，请使用该机型导出的信道表");
  }
  // The numbers are blanked so that no row fails the position check. The file is then wrong in
  // just one way, being one row over the capacity of 999.
  std::vector<CSVRow> tooMany(1000, with(goodRow(1), {{0, ""}}));
  EXPECT_EQ(parseError(tooMany), "CSV 有 1000 条数据行，超过 999 条信道容量");
}

TEST(ChannelCSVParse, RowNumbersFollowPositions) {
  EXPECT_EQ(parseError({goodRow(1), goodRow(3)}), "第 2 条数据行的序号必须为 2（CPS 按行位置导入）");
  EXPECT_EQ(parseError({goodRow(1), with(goodRow(2), {{0, "two"}})}),
            "第 2 条数据行的序号必须为 2（CPS 按行位置导入）");
  // A blank number is accepted and takes the row's position.
  auto p = parsed({goodRow(1), with(goodRow(2), {{0, ""}})});
  ASSERT_EQ(p.Rows.size(), 2u);
  EXPECT_EQ(p.Rows[1].Number, 2);
  EXPECT_FALSE(p.Rows[1].Empty);

  // A row is empty when nothing but its number is filled in. Cells holding just spaces count as
  // blank.
  CSVRow onlyNumber(22);
  onlyNumber[0] = "2";
  CSVRow blanks(22, "  ");
  auto empties = parsed({goodRow(1), onlyNumber, blanks});
  EXPECT_TRUE(empties.Rows[1].Empty);
  EXPECT_TRUE(empties.Rows[2].Empty);
}

TEST(ChannelCSVParse, FrequenciesGiveOffsetDirectionAndWarnings) {
  // The offset is the distance between transmit and receive. Row 1 gives 145.5 - 145.0 = 500000 Hz
  // with direction 2 for minus; row 2 gives 145.6 - 145.00001 = 599990 Hz with direction 1 for
  // plus. Row 3 is simplex and brings no warning.
  auto p = parsed({with(goodRow(1), {{2, "145.5"}, {3, "145.0"}}), with(goodRow(2), {{2, "145.00001"}, {3, "145.6"}}),
                   goodRow(3)});
  EXPECT_EQ(p.Rows[0].Edit.FrequencyHz, 145500000u);
  EXPECT_EQ(p.Rows[0].Edit.Direction, 2);
  EXPECT_EQ(p.Rows[0].Edit.OffsetHz, 500000u);
  EXPECT_EQ(p.Rows[1].Edit.FrequencyHz, 145000010u);
  EXPECT_EQ(p.Rows[1].Edit.Direction, 1);
  EXPECT_EQ(p.Rows[1].Edit.OffsetHz, 599990u);
  EXPECT_EQ(p.Rows[2].Edit.Direction, 0);
  EXPECT_EQ(p.Rows[2].Edit.OffsetHz, 0u);
  EXPECT_THAT(p.Warnings, ElementsAre("第 1 行发射频率低于接收频率，将写成负差频", "第 2 行发射频率高于接收频率，将写成正差频"));
}

TEST(ChannelCSVParse, RowErrorsNameTheRow) {
  // Maps column index to the text put into row 2, with the full error expected for it.
  struct Case {
    std::map<std::size_t, std::string> cells;
    std::string error;
  };
  // Several cases sit just past a limit. Transmit 245.5 against receive 145.5 is an offset of 100
  // MHz, above 99.99999. The long name has 11 Chinese characters, which take 22 bytes in GBK
  // against the 16 allowed. In the last case Ω can be encoded, so the message must name the emoji.
  const std::vector<Case> cases{
      {{{2, ""}}, "第 2 行：接收频率 不能为空"},
      {{{3, "x"}}, "第 2 行：发射频率 不是有效频率"},
      {{{2, "145.000005"}}, "第 2 行频率必须落在 10 Hz 栅格"},
      {{{2, "100"}, {3, "100"}}, "第 2 行：频率不在原厂七段信道频段内"},
      {{{3, "245.5"}}, "第 2 行：差频必须为 10 Hz 的整倍数且不超过 99.99999 MHz"},
      {{{4, "RAW24"}}, "第 2 行：发射亚音 类型 \"RAW24\" 不在官方 CSV 枚举中"},
      {{{6, "CTCSS"}, {7, "50.0"}}, "第 2 行：接收亚音：亚音值超出原厂范围：50.0 Hz"},
      {{{8, "20K"}}, "第 2 行带宽值 \"20K\" 不是 25K/12.5K"},
      {{{9, "mid"}}, "第 2 行：功率值 \"mid\" 不在官方 CSV 枚举中"},
      {{{10, ""}}, "第 2 行：繁忙禁发 值 \"\" 不是 OFF/ON"},
      {{{11, "0"}}, "第 2 行：扫描列表 应为 1..32 的整数"},
      {{{12, "USB"}}, "第 2 行 Demode \"USB\" 不是 FM/AM/CW"},
      {{{12, "2"}}, "第 2 行 Demode \"2\" 不是 FM/AM/CW"},
      {{{13, "maybe"}}, "第 2 行：倒频 值 \"maybe\" 不是 OFF/ON"},
      {{{14, ""}}, "第 2 行：静噪 不能为空"},
      {{{15, "11"}}, "第 2 行：加密/扰频 应为 1..10 的整数"},
      {{{16, "x"}}, "第 2 行：信令解码 值 \"x\" 不是 OFF/ON"},
      {{{17, "x"}}, "第 2 行：PTTID 值 \"x\" 不在官方 CSV 枚举中"},
      {{{18, "x"}}, "第 2 行：信令系统值 \"x\" 不在官方 CSV 枚举中"},
      {{{19, "x"}}, "第 2 行：信标源 值 \"x\" 不是 OFF/ON"},
      {{{20, "x"}}, "第 2 行：APRS PTT 值 \"x\" 不在官方 CSV 枚举中"},
      {{{21, "11"}}, "第 2 行：APRS 发射信道 应为 1..10 的整数"},
      {{{1, "名字太长了超过十六字节"}}, "第 2 行：信道名最长 16 B，中文通常最多 8 个汉字"},
      {{{1, "Ω😀"}}, "第 2 行：信道名含有无法编码为 GB2312/GBK 的字符 '😀'"},
  };
  for (const Case& c : cases) {
    // Row 3 is broken in each case as well, so the match also proves that the first failing row is
    // the one reported.
    EXPECT_EQ(parseError({goodRow(1), with(goodRow(2), c.cells), with(goodRow(3), {{2, "bad"}})}), c.error);
  }
}

TEST(ChannelCSVParse, CellsFillTheEdit) {
  auto p = parsed({with(goodRow(1, " 中继 "), {{4, "CTCSS"}, {5, "88.5"}, {6, "DCS-N"}, {7, "023"}, {8, "12.5K"},
                                               {9, "超高"}, {10, "ON"}, {11, "Scan all CH"}, {12, "CW"}, {13, "1"},
                                               {14, "9"}, {15, "3"}, {16, "开"}, {17, "Start&End"}, {18, "5TONE"},
                                               {19, "ON"}, {20, "End"}, {21, "Channel 9"}}),
                   with(goodRow(2), {{4, "Null"}, {5, "123"}, {11, "5"}, {12, "am"}, {15, "关闭"}, {21, "信道 5"}})});
  const cps::ChannelEdit& e = p.Rows[0].Edit;
  EXPECT_EQ(e.Name, "中继");
  EXPECT_EQ(e.TxTone.Kind, 1);
  EXPECT_EQ(e.TxTone.Value, 885u);
  EXPECT_EQ(e.RxTone.Kind, 2);
  // DCS codes are written in octal: "023" is 2 * 8 + 3 = 19.
  EXPECT_EQ(e.RxTone.Value, 19u);
  EXPECT_TRUE(e.Narrow);
  EXPECT_EQ(e.Power, 2);
  EXPECT_TRUE(e.BusyLockout);
  // "Scan all CH" is stored as 32. Numbered lists are stored one lower than written, so "5" in row
  // 2 becomes 4.
  EXPECT_EQ(e.ScanList, 32);
  EXPECT_EQ(e.Audio, 3);
  EXPECT_TRUE(e.Reverse);
  EXPECT_EQ(e.Squelch, 9);
  EXPECT_EQ(e.Scrambler, 3);
  EXPECT_TRUE(e.Signaling);
  EXPECT_EQ(e.PTTID, 3);
  EXPECT_EQ(e.SignalingSystem, 1);
  EXPECT_TRUE(e.AprsReceive);
  EXPECT_EQ(e.AprsPTT, 2);
  EXPECT_EQ(e.AprsTxChannel, 9);
  const cps::ChannelEdit& f = p.Rows[1].Edit;
  // With the type "Null" the tone cell is ignored, even though it holds "123".
  EXPECT_EQ(f.TxTone.Kind, 0);
  EXPECT_EQ(f.ScanList, 4);
  EXPECT_EQ(f.Audio, 1);
  EXPECT_EQ(f.Scrambler, 0);
  EXPECT_EQ(f.AprsTxChannel, 5);
  EXPECT_THAT(p.Warnings, ElementsAre("第 1 行 Demode=CW 已按参考固件写成 3；与 CPS 0.56 的列表值不同"));
}

TEST(ChannelCSVPlan, MissingRowsDeleteUsedSlotsByAttributeOnly) {
  Memory m;
  for (int slot = 1; slot <= 10; ++slot) m.channel(slot);
  const Bytes before = m.records;
  auto p = parsed({goodRow(1), goodRow(2), goodRow(3)});
  auto plan = cps::BuildChannelCSVUpdates(p.Rows, m.attributes, m.records);
  ASSERT_TRUE(plan) << plan.error().text();
  // The plan has one entry per slot, although the file had three rows.
  ASSERT_EQ(plan->Updates.size(), 999u);
  std::vector<std::string> expected;
  // Slots 4 to 10 were in use but have no row. Deleting them sets the attribute to 0xFF and keeps
  // the record bytes.
  for (int slot = 4; slot <= 10; ++slot) {
    const auto& u = plan->Updates[slot - 1];
    EXPECT_TRUE(u.Empty);
    EXPECT_EQ(u.AfterAttribute, 0xFF);
    EXPECT_TRUE(u.AttributeChange);
    EXPECT_FALSE(u.RecordChanged);
    EXPECT_EQ(u.AfterRecord, u.BeforeRecord);
    expected.push_back("CSV 未提供 CH" + std::string(slot < 10 ? "00" : "0") + std::to_string(slot) + "；该槽将按空行删除");
  }
  EXPECT_EQ(plan->Warnings, expected);
  EXPECT_FALSE(plan->Updates[0].Changed) << "the same channel again changes nothing";
  EXPECT_FALSE(plan->Updates[11].Changed) << "an empty slot stays empty";
  EXPECT_TRUE(plan->Updates[11].Empty);
  EXPECT_EQ(m.records, before);
}

TEST(ChannelCSVPlan, EditsKeepStepAndReservedBytesAndEnableEmptySlots) {
  Memory m;
  // Slot 1 gets the same channel again, but with a high nibble in its attribute and two record
  // bytes, 14 and 50, that the CSV has no column for.
  m.channel(1, 145500000, 0x32);
  m.recordOf(1).setU8(14, 7);
  m.recordOf(1).setU8(50, 0xA5);
  m.channel(2).recordOf(2).setU8(14, 5);
  // Attribute 0xFF marks slot 3 as unused, so its leftover 0x11 bytes must not leak into the new
  // channel.
  m.put(3, Bytes(64, 0x11), 0xFF);
  m.attributes[4] = 0x0E;
  CSVRow empty(22);
  auto p = parsed({goodRow(1), with(goodRow(2), {{1, "NEW"}}), with(goodRow(3), {{2, "438.5"}, {3, "438.5"}}), empty,
                   empty});
  auto plan = cps::BuildChannelCSVUpdates(p.Rows, m.attributes, m.records).value();

  const auto& same = plan.Updates[0];
  EXPECT_EQ(same.AfterRecord[14], 7) << "the old step is put back";
  EXPECT_EQ(same.AfterRecord[50], 0xA5);
  EXPECT_FALSE(same.RecordChanged);
  EXPECT_EQ(same.AfterAttribute, 0x02) << "the high nibble is cleared";
  EXPECT_TRUE(same.AttributeChange);

  // A new name alters the record alone, since the frequency, and with it the attribute, stays the
  // same.
  EXPECT_TRUE(plan.Updates[1].RecordChanged);
  EXPECT_EQ(plan.Updates[1].AfterRecord[14], 5);
  EXPECT_FALSE(plan.Updates[1].AttributeChange);

  const auto& created = plan.Updates[2];
  EXPECT_TRUE(created.RecordChanged);
  // 438.5 MHz gives attribute 5, where the 145.5 MHz channels have 2.
  EXPECT_EQ(created.AfterAttribute, 0x05);
  EXPECT_EQ(created.AfterRecord[14], 0);
  EXPECT_EQ(created.AfterRecord[50], 0) << "an unused slot starts from zero bytes";

  EXPECT_FALSE(plan.Updates[3].Changed);
  EXPECT_TRUE(plan.Updates[4].AttributeChange) << "an abnormal attribute under an empty row is reset";
  EXPECT_EQ(plan.Updates[4].AfterAttribute, 0xFF);
  EXPECT_THAT(plan.Warnings, ElementsAre("CH003 将从空槽启用"));
}

TEST(ChannelCSVPlan, RefusesShortAttributeTables) {
  Memory m;
  // The table is one byte short of the 999 slots. The fixture's full 1024 bytes are accepted, so
  // 999 is a minimum.
  auto plan = cps::BuildChannelCSVUpdates({}, std::span(m.attributes).first(998), m.records);
  ASSERT_FALSE(plan);
  EXPECT_EQ(plan.error().text(), "当前属性表不足 999 B");
}

std::string exportError(Memory& m) {
  auto file = cps::ExportChannelCSV(m.attributes, m.records);
  return file ? "(exported)" : file.error().text();
}

TEST(ChannelCSVExport, RefusesWhatTheLayoutCannotExpress) {
  // Each case overwrites one field of channel 2's record: a byte offset, a raw value and a width
  // of 1 or 4 bytes.
  struct Case {
    std::size_t offset;
    std::uint32_t value;
    int width;
    std::string error;
  };
  const std::vector<Case> cases{
      {21, 2, 1, "CH002 是固件 SSB；官方 CPS 的 Demode 枚举不一致，拒绝导出"},
      {21, 4, 1, "CH002 解调原值 4 超出已知 FM/AM/SSB/CW 枚举"},
      {10, 5, 1, "CH002 含 U23/U24 或无效亚音，官方 CSV 无法无损表达"},
      {11, 4, 1, "CH002 含 U23/U24 或无效亚音，官方 CSV 无法无损表达"},
      {40, 7, 4, "CH002 含 U23/U24 或无效亚音，官方 CSV 无法无损表达"},
      {16, 3, 1, "CH002 功率原值 3 超出官方枚举"},
      {20, 4, 1, "CH002 PTTID 原值 4 超出官方枚举"},
      {8, 3, 1, "CH002 APRS PTT 原值 3 超出官方枚举"},
      {9, 11, 1, "CH002 APRS 发射信道原值 11 超出 0..10"},
      {23, 10, 1, "CH002 静噪原值 10 超出 0..9"},
      {15, 11, 1, "CH002 扰频原值 11 超出 0..10"},
      {60, 2, 1, "CH002 信令系统原值 2 超出 DTMF/5TONE"},
      {22, 33, 1, "CH002 扫描列表原值 33 超出 0..32/255"},
      {0, 0, 4, "CH002：信道频率为空"},
  };
  for (const Case& c : cases) {
    Memory m;
    m.channel(1).channel(2).channel(3);
    // Channel 3 always holds the SSB value that export refuses, so an error for CH002 shows that
    // the lowest bad slot is reported.
    m.recordOf(3).setU8(21, 2);
    if (c.width == 1) m.recordOf(2).setU8(c.offset, static_cast<std::uint8_t>(c.value));
    else m.recordOf(2).setU32(c.offset, c.value);
    EXPECT_EQ(exportError(m), c.error);
  }
  // The offset at byte 4 counts in 10 Hz steps. 14550001 is 145.50001 MHz, 10 Hz more than the
  // receive frequency, so subtracting it would go below zero. The low nibble 2 of byte 12 selects
  // minus.
  Memory negative;
  negative.channel(7);
  negative.recordOf(7).setU32(4, 14550001);
  negative.recordOf(7).setU8(12, 0x12);
  EXPECT_EQ(exportError(negative), "CH007 负差频下溢");
  Memory shortAttributes;
  shortAttributes.attributes.resize(998);
  EXPECT_EQ(exportError(shortAttributes), "当前属性表不足 999 B");
  // Slot 999 is marked as used, but the record area ends after slot 998.
  Memory unread;
  unread.channel(999);
  unread.records.resize(998 * 64);
  EXPECT_EQ(exportError(unread), "CH999 记录未读取");
}

TEST(ChannelCSVExport, WritesTheOfficialSpellings) {
  Memory m;
  m.channel(1, 438500000, 0x05);
  cps::LeView r = m.recordOf(1);
  r.setRaw(24, 16, "A,B");
  // 500000 steps of 10 Hz are 5 MHz, which turns 438.5 into the expected transmit frequency of
  // 433.5.
  r.setU32(4, 500000);
  r.setU8(12, 0x22);  // minus, with a high nibble
  r.setU8(11, 1);
  r.setU32(44, 885);
  r.setU8(10, 3);
  // 19 is printed in octal as "023", the reverse of what the parser does.
  r.setU32(40, 19);
  // Pairs of record offset and raw value, chosen away from the defaults so that their spellings
  // appear in the file.
  for (auto [offset, value] : std::vector<std::pair<std::size_t, std::uint8_t>>{
           {13, 1}, {16, 2}, {17, 1}, {22, 32}, {21, 3}, {18, 1}, {23, 9}, {15, 4}, {19, 1}, {20, 3}, {60, 1},
           {61, 1}, {8, 2}, {9, 10}}) {
    r.setU8(offset, value);
  }
  m.channel(3, 145500000, 0x02);
  m.recordOf(3).setU8(22, 4);
  m.recordOf(3).setU8(9, 7);
  m.recordOf(3).setU8(21, 1);
  m.recordOf(3).setU8(16, 0);
  m.attributes[1] = 0x17;  // abnormal: exported as empty

  auto file = cps::ExportChannelCSV(m.attributes, m.records);
  ASSERT_TRUE(file) << file.error().text();
  std::string text(file->begin(), file->end());
  ASSERT_TRUE(text.starts_with("\xEF\xBB\xBF序号,名称,接收频率[MHZ],发射频率[MHZ],"));
  // The file opens with a three-byte UTF-8 byte order mark, which is cut off before the plain CSV
  // parser sees the text.
  auto rows = cps::parseCSV(text.substr(3)).value();
  // One header row plus 999 slots; unused slots are written too, with just their number.
  ASSERT_EQ(rows.size(), 1000u);
  EXPECT_EQ(rows[0], kExportHeader);
  EXPECT_EQ(rows[1], (CSVRow{"1", "A,B", "438.50000", "433.50000", "Ctcss", "88.5", "IDCS", "023", "12.5K",
                             "UltraHighPower", "ON", "Scan all CH", "CW", "ON", "9", "4", "ON", "Start&End", "5TONE",
                             "ON", "End", "Channel B"}));
  CSVRow emptySlot(22);
  emptySlot[0] = "2";
  EXPECT_EQ(rows[2], emptySlot);
  EXPECT_EQ(rows[3], (CSVRow{"3", "CH", "145.50000", "145.50000", "Null", "", "Null", "", "25K", "LowPower", "OFF",
                             "5", "AM", "OFF", "1", "OFF", "OFF", "OFF", "DTMF", "OFF", "Null", "7"}));
  EXPECT_EQ(rows[999][0], "999");
  // The name contains a comma, so it must be quoted or it would split into two cells.
  EXPECT_TRUE(text.find("\"A,B\"") != std::string::npos);
  // Slot 999 is empty: after its number, 21 commas separate the 22 cells.
  EXPECT_TRUE(text.ends_with(",,,,,,,,,,,,,,,,,,,,,\r\n"));
  EXPECT_EQ(std::ranges::count(text, '\n'), 1000);
  EXPECT_EQ(std::ranges::count(text, '\r'), 1000);
}

TEST(ChannelCSVExport, ReimportingAnExportChangesNothing) {
  Memory m;
  m.channel(1, 438500000, 0x05);
  // The step byte has no CSV column, so it survives the round trip only because planning takes it
  // from the current record.
  m.recordOf(1).setU8(14, 9);
  m.recordOf(1).setU8(10, 1);
  m.recordOf(1).setU32(40, 1000);
  // This frequency needs the last printed decimal, 145.00001. Mode 3 is CW, which must come back
  // as 3.
  m.channel(5, 145000010, 0x02).recordOf(5).setU8(21, 3);
  m.recordOf(5).setRaw(24, 16, "\xD6\xD0\xBC\xCC");  // 中继 in GBK
  // Covers the last slot, and attribute 0, which marks a used channel and not an empty one.
  m.channel(999, 50000000, 0x00);
  auto file = cps::ExportChannelCSV(m.attributes, m.records).value();
  // The export goes in unmodified, so the parser has to accept the leading byte order mark.
  auto p = cps::ParseChannelCSV(file).value();
  EXPECT_EQ(p.Rows.size(), 999u);
  auto plan = cps::BuildChannelCSVUpdates(p.Rows, m.attributes, m.records).value();
  for (const auto& u : plan.Updates) EXPECT_FALSE(u.Changed) << u.Number;
  EXPECT_EQ(p.Rows[4].Edit.Name, "中继");
}

}  // namespace
