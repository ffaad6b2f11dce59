// The maker's CSV layout when a file or a radio is only partly usable: every bad row
// of an import named at once, an import that changes only the slots its file lists,
// and an export that leaves out what the layout cannot express.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "channel_csv_fixture.hpp"
#include "cps/channels/channel_csv.hpp"
#include "cps/channels/csv_text.hpp"
#include "cps/core/le_view.hpp"

namespace {

using cps::Bytes;
using cps::CSVRow;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

using namespace channel_csv_fixture;

// Puts kExportHeader first, so data row n sits at index n of the table and the slot numbers used
// in the tests match the row numbers in the messages.
std::vector<CSVRow> fileRows(const std::vector<CSVRow>& data) {
  std::vector<CSVRow> rows{kExportHeader};
  rows.insert(rows.end(), data.begin(), data.end());
  return rows;
}

// Flattens each refusal to "Row/Number Message" so that a whole list compares in one assertion. A
// bad import row 2 reads "2/2 ...", while a channel left out of an export has no file row and
// reads "0/2 ...".
std::vector<std::string> refusalTexts(const std::vector<cps::CSVRefusal>& refused) {
  std::vector<std::string> out;
  for (const cps::CSVRefusal& r : refused) {
    out.push_back(std::to_string(r.Row) + "/" + std::to_string(r.Number) + " " + r.Message);
  }
  return out;
}

// Refuses a record that sends APRS on channel A or B, as a radio without them does.
cps::Result<void> refuseChannelAB(std::span<const std::uint8_t> record) {
  // Reads the encoded record and not the CSV cell: "Channel A" passes the layout's own parsing and
  // is refused by the value it leaves in byte 9.
  const std::uint8_t target = cps::ConstLeView(record).u8(9);
  if (target == 9 || target == 10) return cps::fail(cps::Error::plain("不支持 APRS 对应信道 A/B"));
  return {};
}

// Case i puts a good row at slot 2i+1 and its bad row at slot 2i+2, so the eight cases fill slots
// 1 to 16 and an empty row takes slot 17. A refusal must neither stop the check nor shift the
// numbers of the rows after it.
TEST(ChannelCSVEveryRow, NamesEveryBadRowWithItsSlotAndKeepsTheGoodOnes) {
  // Each bad row's cells and the cause the list gives, beside the message with which
  // that row alone ends a plain parse.
  struct Case {
    // Column index to replacement text, laid over a good row. The other columns stay valid, so
    // each bad row has a single cause.
    std::map<std::size_t, std::string> cells;
    std::string cause;
    // Empty for the channel A case, which a plain parse accepts. That case must stay last, because
    // the loop over plain parses stops one short of the end.
    std::string firstError;
  };
  const std::vector<Case> cases{
      {{{0, "9"}}, "序号必须为 %（CPS 按行位置导入）", "第 % 条数据行的序号必须为 %（CPS 按行位置导入）"},
      {{{2, ""}}, "接收频率 不能为空", "第 % 行：接收频率 不能为空"},
      {{{2, "145.000005"}}, "频率必须落在 10 Hz 栅格", "第 % 行频率必须落在 10 Hz 栅格"},
      {{{8, "20K"}}, "带宽值 \"20K\" 不是 25K/12.5K", "第 % 行带宽值 \"20K\" 不是 25K/12.5K"},
      {{{12, "USB"}}, "Demode \"USB\" 不是 FM/AM/CW", "第 % 行 Demode \"USB\" 不是 FM/AM/CW"},
      {{{21, "11"}}, "APRS 发射信道 应为 1..10 的整数", "第 % 行：APRS 发射信道 应为 1..10 的整数"},
      {{{1, "名字太长了超过十六字节"}}, "信道名最长 16 B，中文通常最多 8 个汉字", "第 % 行：信道名最长 16 B，中文通常最多 8 个汉字"},
      {{{21, "Channel A"}}, "不支持 APRS 对应信道 A/B", ""},
  };
  auto numbered = [](std::string text, int k) {
    // Replaces each %, since the first case holds two. The loop ends because the digits put in
    // never contain another %.
    for (std::size_t at; (at = text.find('%')) != std::string::npos;) text.replace(at, 1, std::to_string(k));
    return text;
  };
  // Good rows at odd slots, one bad row of each case at the even slots between them.
  std::vector<CSVRow> data;
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const int bad = static_cast<int>(2 * i + 2);
    data.push_back(goodRow(bad - 1));
    data.push_back(with(goodRow(bad), cases[i].cells));
    // Row and slot agree even for the first case, whose number cell says 9: the refusal carries
    // the slot given by the row's position, 2, and not the cell's number.
    expected.push_back(std::to_string(bad) + "/" + std::to_string(bad) + " " + numbered(cases[i].cause, bad));
  }
  // 22 blank cells, the least width a row may have. Even the number cell is blank, so the parser
  // has to take slot 17 from the position.
  data.push_back(CSVRow(22));

  auto checked = cps::CheckChannelCSVRows(fileRows(data), refuseChannelAB);
  ASSERT_TRUE(checked) << checked.error().text();
  EXPECT_THAT(refusalTexts(checked->Refused), ElementsAreArray(expected));
  std::vector<std::int64_t> kept;
  for (const cps::ChannelCSVRow& row : checked->Parse.Rows) kept.push_back(row.Number);
  std::vector<std::int64_t> odd;
  for (std::size_t i = 0; i < cases.size(); ++i) odd.push_back(static_cast<std::int64_t>(2 * i + 1));
  odd.push_back(static_cast<std::int64_t>(data.size()));
  EXPECT_EQ(kept, odd) << "the good rows and the empty one are parsed";

  auto plain = cps::CheckChannelCSVRows(fileRows(data));
  ASSERT_TRUE(plain);
  // Seven of the eight cases break the layout itself; the eighth is refused by the passed check
  // alone.
  EXPECT_EQ(plain->Refused.size(), cases.size() - 1) << "without a check, channel A is the layout's own";

  for (std::size_t i = 0; i + 1 < cases.size(); ++i) {
    // The bad row sits between two good ones, so the message must name row 2. Unlike the check,
    // the plain parse returns this one error and no rows.
    auto first = cps::ParseChannelCSVRows(fileRows({goodRow(1), with(goodRow(2), cases[i].cells), goodRow(3)}));
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().text(), numbered(cases[i].firstError, 2));
  }
}

// These errors concern the table and not one channel, so they come back as the error of the whole
// result instead of entries in Refused. Their row numbers count the header, which makes the first
// data row number 2.
TEST(ChannelCSVEveryRow, AFileThatIsWrongAsAWholeStillEndsTheCheck) {
  const std::vector<std::pair<std::vector<CSVRow>, std::string>> cases{
      {{with(kExportHeader, {{2, "Freq"}}), goodRow(1)}, "CSV 第 3 列表头与 Talvex 手台 不符，请使用该机型导出的信道表"},
      {{kExportHeader, CSVRow(21)}, "CSV 第 2 行只有 21 列，至少需要 22 列"},
      {std::vector<CSVRow>(1001, goodRow(1)), "CSV 有 1000 条数据行，超过 999 条信道容量"},
  };
  for (const auto& [rows, error] : cases) {
    std::vector<CSVRow> file = rows;
    // The third case is 1001 copies of a good row. Turning the first into the header leaves 1000
    // data rows, one above the capacity of 999.
    if (file.size() == 1001) file[0] = kExportHeader;
    auto checked = cps::CheckChannelCSVRows(file, refuseChannelAB);
    ASSERT_FALSE(checked) << error;
    EXPECT_EQ(checked.error().text(), error);
  }
}

TEST(ChannelCSVListedOnly, KeepsEverySlotTheFileGivesNoChannelFor) {
  Memory m;
  // Slot 7 is never filled, so both plans must show it as empty and unchanged.
  for (int slot = 1; slot <= 6; ++slot) m.put(slot, record(145500000, "OLD"), 0x02);
  // Slot 2 gets a new name, slot 3 has an empty row, slots 5.. have no row; 4 is the same.
  auto rows = cps::ParseChannelCSVRows(fileRows({with(goodRow(1), {{1, "OLD"}}), with(goodRow(2), {{1, "NEW"}}),
                                                 CSVRow(22), with(goodRow(4), {{1, "OLD"}}), goodRow(5)}))
                  .value();
  rows.Rows.pop_back();  // the file ends after slot 4
  // Both plans start from the same rows and memory, so they differ through the rule alone: by
  // default a slot without a channel in the file is emptied, with Keep it holds what it had.
  auto byRule = cps::BuildChannelCSVUpdates(rows.Rows, m.attributes, m.records).value();
  auto listed = cps::BuildChannelCSVUpdates(rows.Rows, m.attributes, m.records, cps::UnlistedSlots::Keep).value();

  auto summary = [](const cps::ChannelCSVPlan& plan) {
    std::vector<std::string> out;
    for (int slot = 1; slot <= 7; ++slot) {
      const cps::ChannelCSVUpdate& u = plan.Updates[static_cast<std::size_t>(slot - 1)];
      // Listed means that the file gives a channel: slot 3 has a row, but an empty one, and so is
      // not listed.
      out.push_back(std::string(u.Listed ? "listed " : "") + (u.Empty ? "empty" : "used") + (u.Changed ? " changed" : ""));
    }
    return out;
  };
  EXPECT_THAT(summary(byRule), ElementsAre("listed used", "listed used changed", "empty changed", "listed used",
                                           "empty changed", "empty changed", "empty"));
  EXPECT_THAT(summary(listed), ElementsAre("listed used", "listed used changed", "used", "listed used", "used", "used",
                                           "empty"));
  // Slot 3 is emptied without a warning because the file does hold a row for it, and slot 7 needs
  // none because it has nothing to delete.
  EXPECT_THAT(byRule.Warnings, ElementsAre("CSV 未提供 CH005；该槽将按空行删除", "CSV 未提供 CH006；该槽将按空行删除"));
  EXPECT_TRUE(listed.Warnings.empty());
  for (int slot : {3, 5, 6}) {
    const cps::ChannelCSVUpdate& u = listed.Updates[static_cast<std::size_t>(slot - 1)];
    EXPECT_EQ(u.AfterAttribute, u.BeforeAttribute) << slot;
    EXPECT_EQ(u.AfterRecord, u.BeforeRecord) << slot;
  }
}

TEST(ChannelCSVLeavingOut, ExportsTheRestAndNamesEveryChannelLeftOut) {
  Memory m;
  for (int slot = 1; slot <= 8; ++slot) m.channel(slot);
  m.recordOf(2).setU8(21, 2);   // SSB
  m.recordOf(4).setU8(11, 4);   // a raw 23-bit transmit code word
  m.recordOf(6).setU8(16, 3);   // power beyond the three levels
  m.recordOf(7).setU32(0, 0);   // no frequency: the record does not decode

  auto exported = cps::ExportChannelCSVLeavingOut(m.attributes, m.records);
  ASSERT_TRUE(exported) << exported.error().text();
  EXPECT_THAT(refusalTexts(exported->Refused),
              ElementsAre("0/2 CH002 是固件 SSB；官方 CPS 的 Demode 枚举不一致，拒绝导出",
                          "0/4 CH004 含 U23/U24 或无效亚音，官方 CSV 无法无损表达", "0/6 CH006 功率原值 3 超出官方枚举",
                          "0/7 CH007：信道频率为空"));
  EXPECT_EQ(exported->Channels, 4u);

  std::vector<CSVRow> rows = cps::readCSVTable(exported->File).value();
  // The header and 999 slot rows, however many channels are left out.
  ASSERT_EQ(rows.size(), 1000u);
  EXPECT_EQ(rows[0], kExportHeader);
  for (int slot = 1; slot <= 9; ++slot) {
    const CSVRow& row = rows[static_cast<std::size_t>(slot)];
    // A channel left out keeps its numbered row with blank cells, so later channels stay at the
    // position their number demands on import. Slot 9, which was never filled, looks the same.
    const bool shown = slot == 1 || slot == 3 || slot == 5 || slot == 8;
    EXPECT_EQ(row[0], std::to_string(slot));
    EXPECT_EQ(row[1], shown ? "CH" : "") << slot;
    EXPECT_EQ(row[2], shown ? "145.50000" : "") << slot;
  }

  // The strict export fails at the lowest bad slot, with the same text the list gives for it.
  auto strict = cps::ExportChannelCSV(m.attributes, m.records);
  ASSERT_FALSE(strict);
  EXPECT_EQ(strict.error().text(), "CH002 是固件 SSB；官方 CPS 的 Demode 枚举不一致，拒绝导出");

  Memory clean;
  clean.channel(1);
  auto whole = cps::ExportChannelCSVLeavingOut(clean.attributes, clean.records).value();
  EXPECT_TRUE(whole.Refused.empty());
  EXPECT_EQ(whole.File, cps::ExportChannelCSV(clean.attributes, clean.records).value());
}

TEST(ChannelCSVLeavingOut, AMissingRecordIsStillAnError) {
  Memory m;
  m.channel(1);
  // The first 32 elements are too few for the record of slot 1. Slot 7 above had a record that did
  // not decode and was merely listed; a record that was not read ends the export.
  auto exported = cps::ExportChannelCSVLeavingOut(m.attributes, std::span(m.records).first(32));
  ASSERT_FALSE(exported);
  EXPECT_EQ(exported.error().text(), "CH001 记录未读取");
}

}  // namespace
