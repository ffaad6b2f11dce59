/*
 * Checks how a channel table with columns such as Location, Duplex and TStep is parsed, turned
 * into slot updates and exported again. Rows parse into edits, refusals and warnings, and each
 * edit comes with the set of fields its row really gave. The planner lays the edits over a
 * simulated record area and attribute table, keeping the slot's own value for what was not given,
 * and the tests decode the result. Export runs from that memory to file text, and several tests
 * feed the text back through the parser.
 */
#include "cps/channels/csv_common.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cps/channels/csv_text.hpp"
#include "cps/core/le_view.hpp"

namespace {

using cps::Bytes;
using cps::CSVRow;
using ::testing::ElementsAre;

using Cells = std::map<std::string, std::string>;

// Tests address columns by position here (12 is Mode, 5 to 11 are the tone columns), so a
// reordering has to be followed there. Power is not included; tests that need it append it.
const CSVRow kHeader{"Location", "Name",         "Frequency",  "Duplex",    "Offset", "Tone",  "rToneFreq", "cToneFreq",
                     "DtcsCode", "DtcsPolarity", "RxDtcsCode", "CrossMode", "Mode",   "TStep", "Skip",      "Comment"};

// A simplex FM row at Location `location`, with `cells` replaced by header name.
CSVRow row(int location, const Cells& cells = {}) {
  Cells all{{"Location", std::to_string(location)},
            {"Name", "CALL"},
            {"Frequency", "146.520000"},
            {"Duplex", ""},
            {"Offset", "0.000000"},
            {"Tone", ""},
            {"rToneFreq", "88.5"},
            {"cToneFreq", "88.5"},
            {"DtcsCode", "023"},
            {"DtcsPolarity", "NN"},
            {"RxDtcsCode", "023"},
            {"CrossMode", "Tone->Tone"},
            {"Mode", "FM"},
            {"TStep", "5.00"},
            {"Skip", ""},
            {"Comment", "from the club list"}};
  // A name that is not in kHeader lands in the map but never reaches the row, because the loop
  // below walks kHeader only.
  for (const auto& [column, value] : cells) all[column] = value;
  CSVRow out;
  for (const std::string& column : kHeader) out.push_back(all[column]);
  return out;
}

// The header comes first, so data[0] is file row 2. Refusals and warnings count rows in this way.
std::vector<CSVRow> table(const std::vector<CSVRow>& data, const CSVRow& header = kHeader) {
  std::vector<CSVRow> rows{header};
  rows.insert(rows.end(), data.begin(), data.end());
  return rows;
}

// Only for input that should parse as a whole. The check is non-fatal because ASSERT cannot be
// used in a function that returns a value; on failure the caller gets an empty parse.
cps::CommonCSVParse parsed(const std::vector<CSVRow>& data) {
  auto result = cps::ParseCommonChannelCSV(table(data));
  EXPECT_TRUE(result) << result.error().text();
  return result ? *result : cps::CommonCSVParse{};
}

// The marker "(parsed)" equals none of the expected error texts, so an unexpected success shows up
// in the caller's comparison.
std::string parseError(const std::vector<CSVRow>& rows) {
  auto result = cps::ParseCommonChannelCSV(rows);
  return result ? "(parsed)" : result.error().text();
}

// The record area and attribute table of a radio.
struct Memory {
  // 999 slots of 64 bytes. Slots are numbered from 1, so slot 10 starts at byte 9 * 64 = 576.
  Bytes records = Bytes(999 * 64, 0xFF);
  // An attribute left at 0xFF marks an empty slot. Only the first 999 entries belong to slots.
  Bytes attributes = Bytes(1024, 0xFF);

  // Encodes the edit onto a zeroed record, so bytes the edit does not cover become 0 and not 0xFF.
  // The attribute is stored as given and not derived from the frequency, so the caller has to pass
  // a matching one. Returns itself so that calls can be chained.
  Memory& channel(int slot, const cps::ChannelEdit& edit, std::uint8_t attribute) {
    auto bytes = cps::applyChannelFields(Bytes(64, 0), nullptr, edit).value();
    std::ranges::copy(bytes, records.begin() + (slot - 1) * 64);
    attributes[slot - 1] = attribute;
    return *this;
  }
  // The view writes straight into records, which lets a test plant raw values that a ChannelEdit
  // is not used for.
  cps::LeView recordOf(int slot) { return cps::LeView(std::span(records).subspan((slot - 1) * 64, 64)); }
  cps::Channel decoded(int slot) {
    return cps::DecodeChannel(slot, std::span(records).subspan((slot - 1) * 64, 64), attributes[slot - 1]).value();
  }
};

// Fields not set here come from the new-channel template, and some expectations below rest on its
// defaults, such as power level 1 exported as High.
cps::ChannelEdit edit(std::uint64_t hz) {
  cps::ChannelEdit e = cps::NewChannelTemplate();
  e.FrequencyHz = hz;
  e.Name = "OLD";
  return e;
}

TEST(CommonCSVLayout, HeaderDecidesTheLayout) {
  EXPECT_EQ(cps::detectChannelCSVLayout(kHeader), cps::ChannelCSVLayout::Common);
  // Names are matched without regard to case, outer blanks or order, and unknown columns do no
  // harm. The next check drops Duplex, and the table is then taken for the official layout.
  EXPECT_EQ(cps::detectChannelCSVLayout({" duplex", "FREQUENCY", "x", "location "}), cps::ChannelCSVLayout::Common);
  EXPECT_EQ(cps::detectChannelCSVLayout({"Location", "Frequency"}), cps::ChannelCSVLayout::Official);
  EXPECT_EQ(cps::detectChannelCSVLayout({"序号", "名称", "接收频率[MHZ]"}), cps::ChannelCSVLayout::Official);

  // Still recognised as the common layout, but Mode is required, so the file as a whole is
  // refused.
  CSVRow withoutMode = kHeader;
  withoutMode[12] = "Modus";
  EXPECT_EQ(parseError(table({row(1)}, withoutMode)), "通用 CSV 缺少 Mode 列");
  EXPECT_EQ(parseError(table({})), "通用 CSV 只有表头，没有信道行");
  // When no row can be imported the parse fails as a whole, quoting the first refusal only: the DV
  // row is named, the bad frequency after it is not.
  EXPECT_EQ(parseError(table({row(1, {{"Mode", "DV"}}), row(2, {{"Frequency", "100"}})})),
            "通用 CSV 的 2 行都不能导入；第 2 行：Mode 值 \"DV\" 不是 FM/NFM/AM/USB/CW");
}

TEST(CommonCSVParse, ColumnsAreFoundByNameInAnyOrder) {
  // Leaves out TStep, Skip, CrossMode and RxDtcsCode, which are optional, and adds columns that
  // kHeader lacks.
  const CSVRow header{"Mode", "Frequency", "Location", "Name", "Duplex", "Offset", "Tone", "rToneFreq", "cToneFreq",
                      "DtcsCode", "DtcsPolarity", "Power", "URCALL"};
  auto p = cps::ParseCommonChannelCSV(
      table({{"NFM", "446.006250", "7", "PMR1", "", "0", "", "88.5", "88.5", "023", "NN", "0.5W", ""}}, header));
  ASSERT_TRUE(p) << p.error().text();
  ASSERT_EQ(p->Rows.size(), 1u);
  const cps::ChannelEdit& e = p->Rows[0].Edit;
  EXPECT_EQ(e.Number, 7);
  EXPECT_EQ(e.Name, "PMR1");
  EXPECT_EQ(e.FrequencyHz, 446006250u);
  EXPECT_TRUE(e.Narrow);
  EXPECT_FALSE(p->Rows[0].Given.contains("step")) << "no TStep column keeps the step";
}

// What one row of the file gives, or why it is refused.
struct RowCase {
  // Laid over the default row, so a case lists only the columns it changes.
  Cells cells;
  std::string refusal;  // empty: accepted
  // 0 is simplex, 1 transmits above the receive frequency, 2 below it.
  std::int64_t direction = 0;
  std::uint64_t offsetHz = 0;
  // Kind and value as in the record: kind 1 is CTCSS in tenths of a hertz, 2 is normal and 3
  // inverted DCS.
  std::pair<std::int64_t, std::uint32_t> tx{0, 0};
  std::pair<std::int64_t, std::uint32_t> rx{0, 0};
  // 0 is FM, 1 AM, 2 USB and 3 CW.
  std::int64_t audio = 0;
  bool narrow = false;
};

// With Duplex split the Offset column holds the transmit frequency. 147.12 against 146.52 gives
// direction 1 and 600000 Hz; 145.00 gives direction 2 and 1520000 Hz; equal frequencies give
// simplex. The largest gap that fits is 99.99999 MHz, so 246.51999 passes and 246.52 is refused.
// An empty Duplex still keeps the offset, with direction 0.
TEST(CommonCSVParse, RowsMapOntoTheRecord) {
  // Tone sends rToneFreq and receives without a tone; TSQL uses cToneFreq on both sides and
  // ignores rToneFreq. The first letter of DtcsPolarity belongs to transmit and the second to
  // receive, so NR gives kinds 2 and 3. Cross takes its transmit side from rToneFreq or DtcsCode
  // and its receive side from cToneFreq or RxDtcsCode, and an empty side of the arrow means no
  // tone.
  const std::vector<RowCase> cases{
      {{}, ""},
      {{{"Duplex", "+"}, {"Offset", "0.600000"}}, "", 1, 600000},
      {{{"Duplex", "-"}, {"Offset", "0.6"}}, "", 2, 600000},
      {{{"Duplex", ""}, {"Offset", "0.6"}}, "", 0, 600000},
      {{{"Duplex", "split"}, {"Offset", "147.120000"}}, "", 1, 600000},
      {{{"Duplex", "split"}, {"Offset", "145.000000"}}, "", 2, 1520000},
      {{{"Duplex", "split"}, {"Offset", "146.52"}}, "", 0, 0},
      {{{"Duplex", "split"}, {"Offset", "246.519990"}}, "", 1, 99999990},
      {{{"Duplex", "split"}, {"Offset", "246.520000"}},
       "Duplex=split 的发射频率 246.52000 MHz 与接收频率 146.52000 MHz 相差超过电台收发差频上限 99.99999 MHz"},
      {{{"Duplex", "split"}, {"Offset", "435.000000"}},
       "Duplex=split 的发射频率 435.00000 MHz 与接收频率 146.52000 MHz 相差超过电台收发差频上限 99.99999 MHz"},
      {{{"Duplex", "split"}, {"Offset", ""}}, "Offset 不能为空"},
      {{{"Duplex", "off"}}, "Duplex=off 是只收信道；电台信道不能禁止发射，为免在此频率误发射，该行不导入"},
      {{{"Duplex", "x"}}, "Duplex 值 \"x\" 不是 空/+/-/split/off"},
      {{{"Duplex", "-"}, {"Offset", "200"}}, "Duplex - 的 Offset 大于接收频率"},
      {{{"Duplex", "+"}, {"Offset", "abc"}}, "Offset 不是有效频率"},
      {{{"Tone", "Tone"}, {"rToneFreq", "100.0"}, {"cToneFreq", "123.0"}}, "", 0, 0, {1, 1000}},
      {{{"Tone", "TSQL"}, {"rToneFreq", "100.0"}, {"cToneFreq", "123.0"}}, "", 0, 0, {1, 1230}, {1, 1230}},
      {{{"Tone", "DTCS"}, {"DtcsCode", "754"}, {"DtcsPolarity", "NR"}}, "", 0, 0, {2, 0754}, {3, 0754}},
      {{{"Tone", "DTCS"}, {"DtcsCode", "23"}, {"DtcsPolarity", "RN"}}, "", 0, 0, {3, 023}, {2, 023}},
      {{{"Tone", "DTCS"}, {"DtcsPolarity", "NX"}}, "DtcsPolarity 值 \"NX\" 不是 NN/NR/RN/RR"},
      {{{"Tone", "DTCS"}, {"DtcsCode", "8"}}, "DtcsCode：DCS 码必须是 0..777 的三位八进制样式"},
      {{{"Tone", "Tone"}, {"rToneFreq", "50.0"}}, "rToneFreq：亚音值超出原厂范围：50.0 Hz"},
      {{{"Tone", "Cross"}, {"CrossMode", "Tone->DTCS"}, {"rToneFreq", "67.0"}, {"RxDtcsCode", "244"},
        {"DtcsPolarity", "NR"}},
       "", 0, 0, {1, 670}, {3, 0244}},
      {{{"Tone", "Cross"}, {"CrossMode", "DTCS->"}, {"DtcsCode", "125"}}, "", 0, 0, {2, 0125}, {0, 0}},
      {{{"Tone", "Cross"}, {"CrossMode", "->Tone"}, {"cToneFreq", "77.0"}}, "", 0, 0, {0, 0}, {1, 770}},
      {{{"Tone", "Cross"}, {"CrossMode", "Tone->Tone"}, {"rToneFreq", "67.0"}, {"cToneFreq", "77.0"}},
       "", 0, 0, {1, 670}, {1, 770}},
      {{{"Tone", "Cross"}, {"CrossMode", "DTCS->DTCS"}, {"DtcsCode", "023"}, {"RxDtcsCode", "754"}},
       "", 0, 0, {2, 023}, {2, 0754}},
      {{{"Tone", "Cross"}, {"CrossMode", "Tone"}}, "CrossMode 值 \"Tone\" 不是 发射->接收 的形式"},
      {{{"Tone", "Cross"}, {"CrossMode", ""}}, "CrossMode 值 \"\" 不是 发射->接收 的形式"},
      {{{"Tone", "Cross"}, {"CrossMode", "Tone->DV"}}, "CrossMode 值 \"Tone->DV\" 不是 Tone/DTCS/空 的组合（如 Tone->DTCS）"},
      {{{"Tone", "TSQL-R"}}, "Tone 值 \"TSQL-R\" 不是 空/Tone/TSQL/DTCS/Cross"},
      {{{"Mode", "NFM"}}, "", 0, 0, {0, 0}, {0, 0}, 0, true},
      {{{"Mode", "am"}}, "", 0, 0, {0, 0}, {0, 0}, 1},
      {{{"Mode", "USB"}}, "", 0, 0, {0, 0}, {0, 0}, 2},
      {{{"Mode", "CW"}}, "", 0, 0, {0, 0}, {0, 0}, 3},
      {{{"Mode", "WFM"}}, "Mode 值 \"WFM\" 不是 FM/NFM/AM/USB/CW"},
      {{{"Frequency", "100.000000"}}, "频率不在原厂七段信道频段内"},
      {{{"Frequency", "146.520005"}}, "频率必须落在 10 Hz 栅格"},
      {{{"Frequency", ""}}, "Frequency 不能为空"},
      {{{"Name", "名字太长了超过十六字节"}}, "信道名最长 16 B，中文通常最多 8 个汉字"},
      {{{"Skip", "X"}}, "Skip 值 \"X\" 不是 空/S/P"},
      {{{"TStep", "fast"}}, "TStep 值 \"fast\" 不是以 kHz 计的步进"},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.cells));
    // The plain first row is needed: if the row under test were alone, its refusal would fail the
    // whole parse instead of landing in Refused.
    auto p = parsed({row(1), row(2, c.cells)});
    if (!c.refusal.empty()) {
      ASSERT_EQ(p.Refused.size(), 1u);
      // Row counts the header, Number is the slot: the second data row is file row 3 and asks for
      // slot 2.
      EXPECT_EQ(p.Refused[0].Row, 3);
      EXPECT_EQ(p.Refused[0].Number, 2);
      EXPECT_EQ(p.Refused[0].Message, c.refusal);
      EXPECT_EQ(p.Rows.size(), 1u) << "the other row still imports";
      continue;
    }
    ASSERT_EQ(p.Rows.size(), 2u);
    EXPECT_TRUE(p.Refused.empty());
    const cps::ChannelEdit& e = p.Rows[1].Edit;
    EXPECT_EQ(e.Direction, c.direction);
    EXPECT_EQ(e.OffsetHz, c.offsetHz);
    EXPECT_EQ(std::pair(e.TxTone.Kind, e.TxTone.Value), c.tx);
    EXPECT_EQ(std::pair(e.RxTone.Kind, e.RxTone.Value), c.rx);
    EXPECT_EQ(e.Audio, c.audio);
    EXPECT_EQ(e.Narrow, c.narrow);
    EXPECT_EQ(p.Rows[1].Given.contains("narrow"), c.audio == 0) << "AM, USB and CW keep the bandwidth";
  }
}

// A file as the multi-radio tool's generic CSV driver writes it: Locations from 0, no
// RxDtcsCode, CrossMode or Power column, its D-STAR columns at the end.
const std::string kToolFile =
    "Location,Name,Frequency,Duplex,Offset,Tone,rToneFreq,cToneFreq,DtcsCode,DtcsPolarity,Mode,TStep,Skip,Comment,"
    "URCALL,RPT1CALL,RPT2CALL,DVCODE\r\n"
    "0,CALL,146.520000,,0.000000,,88.5,88.5,023,NN,FM,5.00,,,,,,\r\n"
    "1,XTONE,145.600000,-,0.600000,Cross,67.0,77.0,023,NN,FM,12.50,,,,,,\r\n"
    "2,RPT,438.500000,split,431.100000,TSQL,88.5,123.0,023,NN,NFM,12.50,,,,,,\r\n"
    "3,EDGE,145.000000,split,244.999990,DTCS,88.5,88.5,754,RN,FM,5.00,,,,,,\r\n"
    "4,XBAND,145.000000,split,435.000000,,88.5,88.5,023,NN,FM,5.00,,,,,,\r\n";

TEST(CommonCSVParse, ReadsTheToolsOwnFileWithoutItsNewerColumns) {
  struct Expected {
    std::int64_t row;
    std::int64_t slot;
    std::string refusal;  // empty: accepted
    std::int64_t direction = 0;
    std::uint64_t offsetHz = 0;
    std::pair<std::int64_t, std::uint32_t> tx{0, 0};
    std::pair<std::int64_t, std::uint32_t> rx{0, 0};
  };
  // Location 0 goes to slot 1, so each slot is the Location plus one. File row 4 is 438.5 - 431.1
  // = 7.4 MHz down. Row 5 sits exactly on the 99.99999 MHz limit, and without RxDtcsCode its one
  // code serves both sides. Row 6 would need 290 MHz and is refused.
  const std::vector<Expected> expected{
      {2, 1, ""},
      {3, 2, "", 2, 600000, {1, 670}, {1, 770}},  // Cross without CrossMode: Tone->Tone
      {4, 3, "", 2, 7400000, {1, 1230}, {1, 1230}},
      {5, 4, "", 1, 99999990, {3, 0754}, {2, 0754}},
      {6, 5, "Duplex=split 的发射频率 435.00000 MHz 与接收频率 145.00000 MHz 相差超过电台收发差频上限 99.99999 MHz"},
  };
  auto p = cps::ParseCommonChannelCSV(cps::parseCSV(kToolFile).value());
  ASSERT_TRUE(p) << p.error().text();
  EXPECT_TRUE(p->ZeroBased);
  EXPECT_TRUE(p->Warnings.empty());
  // The parser splits rows into two lists that each keep file order, so each list has its own
  // position. The checks after the loop make sure neither holds extra entries.
  std::size_t accepted = 0;
  std::size_t refused = 0;
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.row);
    if (!e.refusal.empty()) {
      ASSERT_LT(refused, p->Refused.size());
      const cps::CSVRefusal& r = p->Refused[refused++];
      EXPECT_EQ(std::pair(r.Row, r.Number), std::pair(e.row, e.slot));
      EXPECT_EQ(r.Message, e.refusal);
      continue;
    }
    ASSERT_LT(accepted, p->Rows.size());
    const cps::CommonCSVRow& r = p->Rows[accepted++];
    EXPECT_EQ(std::pair(r.Row, r.Edit.Number), std::pair(e.row, e.slot));
    EXPECT_EQ(r.Edit.Direction, e.direction);
    EXPECT_EQ(r.Edit.OffsetHz, e.offsetHz);
    EXPECT_EQ(std::pair(r.Edit.TxTone.Kind, r.Edit.TxTone.Value), e.tx);
    EXPECT_EQ(std::pair(r.Edit.RxTone.Kind, r.Edit.RxTone.Value), e.rx);
    EXPECT_FALSE(r.Given.contains("power")) << "no Power column keeps the slot's power";
  }
  EXPECT_EQ(accepted, p->Rows.size());
  EXPECT_EQ(refused, p->Refused.size());
}

TEST(CommonCSVParse, StepsGoToTheNearestEntryOfTheTable) {
  struct Case {
    std::string tstep;
    std::int64_t index;
    bool warned;
  };
  // 8.33 and 8.333 both count as the table's entry 6 and give no warning. 7.5 lies 0.83 from 8.33
  // and 1.25 from 6.25, so it also becomes entry 6, with a warning. Values beyond the ends go to
  // the first or last entry: 0.5 to 0 and 100 to 12.
  const std::vector<Case> cases{{"5.00", 4, false},  {"6.25", 5, false}, {"8.33", 6, false}, {"8.333", 6, false},
                                {"12.5", 9, false},  {"25", 12, false},  {"7.5", 6, true},   {"100.00", 12, true},
                                {"0.5", 0, true}};
  for (const Case& c : cases) {
    auto p = parsed({row(4, {{"TStep", c.tstep}})});
    ASSERT_EQ(p.Rows.size(), 1u) << c.tstep;
    EXPECT_EQ(p.Rows[0].Edit.Step, c.index) << c.tstep;
    EXPECT_EQ(p.Warnings.size(), c.warned ? 1u : 0u) << c.tstep;
  }
  EXPECT_THAT(parsed({row(4, {{"TStep", "7.5"}})}).Warnings,
              ElementsAre("CSV 第 2 行 TStep 7.5 kHz 不在电台步进表中，按最接近的 8.33 kHz 写入"));
}

TEST(CommonCSVParse, PowerTakesTheRadiosLevelsByNameAndKeepsTheSlotsOtherwise) {
  CSVRow header = kHeader;
  header.push_back("Power");
  // row() knows only the columns of kHeader, so the cell is appended here and must match the Power
  // column pushed last onto the header.
  auto withPower = [](int location, const std::string& power) {
    CSVRow cells = row(location);
    cells.push_back(power);
    return cells;
  };
  struct Case {
    std::string power;
    std::optional<std::int64_t> level;  // nothing: the slot keeps its power
    bool warned;
  };
  // An empty cell keeps the slot's power silently, while unknown text keeps it with a warning. A
  // bare 1 is unknown text here, not a level.
  const std::vector<Case> cases{{"Low", 0, false},      {"HIGH", 1, false},     {"UltraHigh", 2, false},
                                {"Ultra High", 2, false}, {"高功率", 1, false}, {"超高", 2, false},
                                {"LowPower", 0, false}, {"", std::nullopt, false}, {"5.0W", std::nullopt, true},
                                {"Mid", std::nullopt, true}, {"1", std::nullopt, true}};
  for (const Case& c : cases) {
    auto p = cps::ParseCommonChannelCSV(table({withPower(4, c.power)}, header));
    ASSERT_TRUE(p) << c.power << ": " << p.error().text();
    ASSERT_EQ(p->Rows.size(), 1u) << c.power << " never refuses the row";
    EXPECT_EQ(p->Rows[0].Given.contains("power"), c.level.has_value()) << c.power;
    if (c.level) {
      EXPECT_EQ(p->Rows[0].Edit.Power, *c.level) << c.power;
    }
    EXPECT_EQ(p->Warnings.size(), c.warned ? 1u : 0u) << c.power;
  }
  auto watts = cps::ParseCommonChannelCSV(table({withPower(4, "5.0W")}, header));
  ASSERT_TRUE(watts);
  EXPECT_THAT(watts->Warnings,
              ElementsAre("CSV 第 2 行 Power 值 \"5.0W\" 不是电台的 Low/High/UltraHigh 档位，保留信道原有功率"));

  // The same rule carried through to the record: both slots start at level 2, one row names a
  // level and the other gives a wattage.
  Memory m;
  cps::ChannelEdit old = edit(438500000);
  old.Power = 2;
  m.channel(1, old, 0x05).channel(2, old, 0x05);
  auto p = cps::ParseCommonChannelCSV(table({withPower(1, "Low"), withPower(2, "5.0W")}, header));
  ASSERT_TRUE(p);
  auto plan = cps::BuildCommonCSVUpdates(p->Rows, m.attributes, m.records);
  ASSERT_TRUE(plan) << plan.error().text();
  Memory after = m;
  // Only the records are copied, which is enough for reading the power; the attributes keep their
  // old values.
  for (const auto& u : plan->Updates) std::ranges::copy(u.AfterRecord, after.records.begin() + (u.Number - 1) * 64);
  EXPECT_EQ(after.decoded(1).Power, 0);
  EXPECT_EQ(after.decoded(2).Power, 2) << "another radio's wattage keeps the slot's level";
}

TEST(CommonCSVParse, LocationsChooseTheSlots) {
  auto oneBased = parsed({row(1), row(5), row(999)});
  EXPECT_FALSE(oneBased.ZeroBased);
  EXPECT_EQ(oneBased.Rows[2].Edit.Number, 999);

  // A single Location 0 shifts the whole file by one: 5 goes to slot 6, and 999 would need slot
  // 1000 and is refused. Without a 0, as above, 999 is valid.
  auto zeroBased = parsed({row(0), row(5), row(999)});
  EXPECT_TRUE(zeroBased.ZeroBased);
  ASSERT_EQ(zeroBased.Rows.size(), 2u);
  EXPECT_EQ(zeroBased.Rows[0].Edit.Number, 1);
  EXPECT_EQ(zeroBased.Rows[1].Edit.Number, 6);
  EXPECT_EQ(zeroBased.Refused[0].Message, "Location 999 落在电台的 1..999 信道之外");

  // Cells that hold only blanks make a blank row, which is counted but neither imported nor
  // refused.
  CSVRow blank(kHeader.size(), " ");
  // These are file rows 2 to 7. The blank row keeps its number, so the duplicate of row 2 is
  // reported as row 4. The first row to claim a slot wins.
  auto p = parsed({row(3), blank, row(3), row(4, {{"Location", ""}}), row(4, {{"Location", "x"}}), CSVRow{"9"}});
  EXPECT_EQ(p.DataRows, 6u);
  EXPECT_EQ(p.BlankRows, 1u);
  ASSERT_EQ(p.Rows.size(), 1u);
  ASSERT_EQ(p.Refused.size(), 4u);
  EXPECT_EQ(p.Refused[0].Row, 4);
  EXPECT_EQ(p.Refused[0].Message, "Location 3 与第 2 行落在同一信道 CH003");
  EXPECT_EQ(p.Refused[1].Message, "Location 不能为空");
  // With no usable Location there is no slot to name, so the number is 0.
  EXPECT_EQ(p.Refused[1].Number, 0);
  EXPECT_EQ(p.Refused[2].Message, "Location 应为 0..999 的整数");
  EXPECT_EQ(p.Refused[3].Row, 7);
  EXPECT_EQ(p.Refused[3].Message, "Frequency 不能为空") << "a short row reads its missing cells as empty";
}

// Four used slots and one empty one cover the ways a row can meet the memory: slots 1 to 3 are
// overwritten with different columns given, slot 4 is absent from the file, and slot 10 is
// created.
TEST(CommonCSVPlan, UsedSlotsKeepWhatTheLayoutDoesNotCarry) {
  Memory m;
  cps::ChannelEdit old = edit(438500000);
  old.Power = 2;
  old.Squelch = 7;
  old.ScanList = 4;
  old.Step = 9;
  old.AprsTxChannel = 9;
  old.Narrow = true;
  m.channel(1, old, 0x05).channel(2, old, 0x05).channel(3, old, 0x35).channel(4, edit(145500000), 0x02);
  // A marker in a byte outside the fields compared below; it shows that the update starts from the
  // slot's old record and not from a fresh one.
  m.recordOf(1).setU8(50, 0xA5);
  // Takes slot 3 out of the scan lists directly in the record, because the three slots share one
  // edit with list 4.
  m.recordOf(3).setU8(22, 255);
  const Bytes before = m.records;

  auto p = parsed({row(1, {{"Frequency", "145.000000"}, {"Mode", "AM"}, {"TStep", ""}}), row(2, {{"Skip", "S"}}),
                   row(3), row(10, {{"Name", "NEW"}})});
  auto plan = cps::BuildCommonCSVUpdates(p.Rows, m.attributes, m.records);
  ASSERT_TRUE(plan) << plan.error().text();
  // The plan holds an entry for each of the 999 slots, in slot order, so Updates[3] is slot 4.
  // Changed tells the edited ones apart.
  ASSERT_EQ(plan->Updates.size(), 999u);
  for (const auto& u : plan->Updates) {
    const bool edited = u.Number <= 3 || u.Number == 10;
    EXPECT_EQ(u.Changed, edited) << u.Number;
  }
  EXPECT_FALSE(plan->Updates[3].Empty) << "slot 4 is not in the file and stays as it is";
  EXPECT_EQ(plan->Updates[3].AfterAttribute, 0x02);
  EXPECT_TRUE(plan->Updates[4].Empty);
  EXPECT_EQ(m.records, before) << "the current tables are not touched";

  // Applies the plan to a copy, records and attributes together, because decoding uses both.
  Memory after = m;
  for (const auto& u : plan->Updates) {
    std::ranges::copy(u.AfterRecord, after.records.begin() + (u.Number - 1) * 64);
    after.attributes[u.Number - 1] = u.AfterAttribute;
  }
  const cps::Channel first = after.decoded(1);
  EXPECT_EQ(first.FrequencyHz, 145000000u);
  EXPECT_EQ(first.Name, "CALL");
  EXPECT_EQ(first.Audio, 1);
  EXPECT_TRUE(first.Narrow) << "AM keeps the bandwidth";
  EXPECT_EQ(first.Power, 2);
  EXPECT_EQ(first.Squelch, 7);
  EXPECT_EQ(first.ScanList, 4) << "a scanned row keeps the slot's scan list";
  EXPECT_EQ(first.Step, 9) << "an empty TStep keeps the step";
  EXPECT_EQ(first.AprsTxChannel, 9);
  EXPECT_EQ(after.recordOf(1).u8(50), 0xA5);
  // The slot moved from 438.5 to 145 MHz, so its attribute goes from 0x05 to 0x02.
  EXPECT_EQ(after.attributes[0], 0x02) << "the band follows the new frequency";
  EXPECT_EQ(after.decoded(2).ScanList, 255) << "Skip S takes the slot out of every scan list";
  EXPECT_EQ(after.decoded(2).Step, 4);
  EXPECT_EQ(after.decoded(3).ScanList, 32) << "a scanned row puts an unscanned slot into all lists";
  EXPECT_EQ(after.attributes[2], 0x02) << "the high nibble is cleared as the official import does";

  const cps::Channel created = after.decoded(10);
  EXPECT_EQ(created.Name, "NEW");
  EXPECT_EQ(created.Power, 1) << "a new slot starts from the new-channel defaults";
  EXPECT_EQ(created.Squelch, 1);
  EXPECT_EQ(created.ScanList, 32);
  EXPECT_THAT(plan->Warnings, ElementsAre("CH010 将从空槽启用"));
}

// Checks on each use that the file starts without a byte order mark, then reads it with the
// project's own CSV parser.
std::vector<CSVRow> exportedRows(const Bytes& file) {
  const std::string text(file.begin(), file.end());
  EXPECT_FALSE(text.starts_with(cps::kUTF8ByteOrderMark));
  return cps::parseCSV(text).value();
}

TEST(CommonCSVExport, WritesUsedSlotsAndNamesTheOnesItLeavesOut) {
  Memory m;
  cps::ChannelEdit repeater = edit(145600000);
  repeater.Name = "R,1";
  repeater.Direction = 2;
  repeater.OffsetHz = 600000;
  repeater.TxTone = cps::DecodeTone(1, 885);
  repeater.Narrow = true;
  repeater.Step = 6;
  m.channel(2, repeater, 0x02);
  cps::ChannelEdit raw = edit(145500000);
  m.channel(3, raw, 0x02);
  // A raw tone setting that the Tone columns have no word for; the slot must be reported and not
  // exported with a wrong tone.
  m.recordOf(3).setU8(11, 5);
  m.channel(4, edit(145500000), 0x02);
  // A raw demodulation value beyond the four known modes 0 to 3.
  m.recordOf(4).setU8(21, 7);
  m.channel(5, edit(435000000), 0x05);
  // Slot 7 gets an attribute while its record stays all 0xFF. It appears neither among the
  // exported channels nor among the refusals.
  m.attributes[6] = 0x17;

  auto exported = cps::ExportCommonChannelCSV(m.attributes, m.records);
  ASSERT_TRUE(exported) << exported.error().text();
  EXPECT_EQ(exported->Channels, 2u);
  ASSERT_EQ(exported->Refused.size(), 2u);
  EXPECT_EQ(exported->Refused[0].Number, 3);
  EXPECT_EQ(exported->Refused[0].Message, "CH003 含 U23/U24 或无效亚音，通用 CSV 无法表达");
  EXPECT_EQ(exported->Refused[1].Message, "CH004 解调原值 7 超出 FM/AM/USB/CW");
  auto rows = exportedRows(exported->File);
  ASSERT_EQ(rows.size(), 3u);
  CSVRow header = kHeader;
  // Export writes Power just before Comment, so the expected header is kHeader with one column
  // inserted.
  header.insert(header.end() - 1, "Power");
  EXPECT_EQ(rows[0], header);
  // Step 6 is written as 8.33 and the narrow flag turns FM into NFM. Columns the channel does not
  // use still get the usual filler, such as 023 and Tone->Tone.
  EXPECT_EQ(rows[1], (CSVRow{"2", "R,1", "145.600000", "-", "0.600000", "Tone", "88.5", "88.5", "023", "NN", "023",
                             "Tone->Tone", "NFM", "8.33", "S", "High", ""}));
  EXPECT_EQ(rows[2][0], "5");
  EXPECT_EQ(rows[2][2], "435.000000");
  const std::string text(exported->File.begin(), exported->File.end());
  EXPECT_TRUE(text.find("\"R,1\"") != std::string::npos);
  // One carriage return for the header and one for each of the two channels.
  EXPECT_EQ(std::ranges::count(text, '\r'), 3);
}

TEST(CommonCSVExport, ToneColumnsSayWhatTheChannelDoes) {
  struct Case {
    std::pair<std::int64_t, std::uint32_t> tx, rx;
    std::vector<std::string> columns;  // Tone, rToneFreq, cToneFreq, DtcsCode, DtcsPolarity, RxDtcsCode, CrossMode
  };
  // TSQL is used only when both sides share one CTCSS tone, and DTCS only when both share one
  // code; there the polarity may differ (NR). Other pairs, including a tone on receive alone, need
  // Cross. Unused cells hold the fillers 88.5, 023 and N.
  const std::vector<Case> cases{
      {{0, 0}, {0, 0}, {"", "88.5", "88.5", "023", "NN", "023", "Tone->Tone"}},
      {{1, 1000}, {0, 0}, {"Tone", "100.0", "88.5", "023", "NN", "023", "Tone->Tone"}},
      {{1, 1000}, {1, 1000}, {"TSQL", "100.0", "100.0", "023", "NN", "023", "Tone->Tone"}},
      {{2, 0754}, {3, 0754}, {"DTCS", "88.5", "88.5", "754", "NR", "754", "Tone->Tone"}},
      {{1, 670}, {1, 770}, {"Cross", "67.0", "77.0", "023", "NN", "023", "Tone->Tone"}},
      {{0, 0}, {1, 770}, {"Cross", "88.5", "77.0", "023", "NN", "023", "->Tone"}},
      {{3, 023}, {2, 0754}, {"Cross", "88.5", "88.5", "023", "RN", "754", "DTCS->DTCS"}},
      {{1, 670}, {3, 0244}, {"Cross", "67.0", "88.5", "023", "NR", "244", "Tone->DTCS"}},
      {{2, 0125}, {0, 0}, {"Cross", "88.5", "88.5", "125", "NN", "023", "DTCS->"}},
  };
  for (const Case& c : cases) {
    Memory m;
    cps::ChannelEdit e = edit(145500000);
    e.TxTone = cps::DecodeTone(c.tx.first, c.tx.second);
    e.RxTone = cps::DecodeTone(c.rx.first, c.rx.second);
    m.channel(1, e, 0x02);
    auto rows = exportedRows(cps::ExportCommonChannelCSV(m.attributes, m.records).value().File);
    ASSERT_EQ(rows.size(), 2u);
    // The end is exclusive, so this takes the seven cells from Tone to CrossMode.
    EXPECT_EQ(std::vector<std::string>(rows[1].begin() + 5, rows[1].begin() + 12), c.columns);

    // Reading the row back shows that the filler cells are not mistaken for real tones.
    auto back = cps::ParseCommonChannelCSV(rows).value();
    ASSERT_EQ(back.Rows.size(), 1u);
    EXPECT_EQ(std::pair(back.Rows[0].Edit.TxTone.Kind, back.Rows[0].Edit.TxTone.Value), c.tx);
    EXPECT_EQ(std::pair(back.Rows[0].Edit.RxTone.Kind, back.Rows[0].Edit.RxTone.Value), c.rx);
  }
}

TEST(CommonCSVExport, PowerLevelsSurviveARoundTrip) {
  Memory source;
  Memory target;
  for (int level = 0; level <= 2; ++level) {
    cps::ChannelEdit e = edit(145500000);
    e.Power = level;
    source.channel(level + 1, e, 0x02);
    // The target levels become 1, 2 and 0 against 0, 1 and 2 in the source, so a level that is
    // kept instead of imported would be noticed in each slot.
    e.Power = (level + 1) % 3;
    target.channel(level + 1, e, 0x02);
  }
  source.channel(4, edit(145500000), 0x02);
  // A level the file has no name for. It is exported as an empty cell, and slot 4 of the target
  // must then keep its level 2.
  source.recordOf(4).setU8(16, 7);
  cps::ChannelEdit kept = edit(145500000);
  kept.Power = 2;
  target.channel(4, kept, 0x02);

  auto rows = exportedRows(cps::ExportCommonChannelCSV(source.attributes, source.records).value().File);
  ASSERT_EQ(rows.size(), 5u);
  // Found by name, so the test does not depend on where export puts the column.
  const auto power = std::ranges::find(rows[0], "Power") - rows[0].begin();
  std::vector<std::string> cells;
  for (std::size_t i = 1; i < rows.size(); ++i) cells.push_back(rows[i].at(static_cast<std::size_t>(power)));
  EXPECT_THAT(cells, ElementsAre("Low", "High", "UltraHigh", "")) << "a raw level 7 is left for the slot to keep";

  auto p = cps::ParseCommonChannelCSV(rows).value();
  EXPECT_TRUE(p.Warnings.empty());
  auto plan = cps::BuildCommonCSVUpdates(p.Rows, target.attributes, target.records).value();
  Memory after = target;
  for (const auto& u : plan.Updates) std::ranges::copy(u.AfterRecord, after.records.begin() + (u.Number - 1) * 64);
  EXPECT_EQ(after.decoded(1).Power, 0);
  EXPECT_EQ(after.decoded(2).Power, 1);
  EXPECT_EQ(after.decoded(3).Power, 2);
  EXPECT_EQ(after.decoded(4).Power, 2);
}

// The channels hold values that the file cannot carry or could easily lose: a narrow AM channel,
// whose Mode cell says only AM, scan list 3, an offset on a simplex channel, and a frequency 10 Hz
// off the round value. What the file lacks has to come from the slot itself.
TEST(CommonCSVExport, ReimportingAnExportChangesNothing) {
  Memory m;
  cps::ChannelEdit a = edit(438500000);
  a.Direction = 1;
  a.OffsetHz = 7600000;
  a.RxTone = cps::DecodeTone(3, 023);
  a.TxTone = cps::DecodeTone(1, 1318);
  a.Audio = 1;
  a.Narrow = true;
  a.Step = 12;
  a.ScanList = 255;
  a.Power = 0;
  m.channel(1, a, 0x05);
  cps::ChannelEdit b = edit(145000010);
  b.Name = "中继";
  b.Audio = 3;
  b.ScanList = 3;
  b.OffsetHz = 10;
  m.channel(7, b, 0x02);
  m.channel(999, edit(50000000), 0x00);
  // Written past the edit, so the slot holds a byte the template did not set; it must neither
  // cause a refusal nor be altered by the import.
  m.recordOf(999).setU8(12, 0x30);

  auto file = cps::ExportCommonChannelCSV(m.attributes, m.records).value();
  EXPECT_TRUE(file.Refused.empty());
  auto text = std::string(file.File.begin(), file.File.end());
  auto p = cps::ParseCommonChannelCSV(cps::parseCSV(text).value()).value();
  EXPECT_TRUE(p.Refused.empty());
  EXPECT_TRUE(p.Warnings.empty());
  auto plan = cps::BuildCommonCSVUpdates(p.Rows, m.attributes, m.records).value();
  // Covers the whole plan, so empty slots must stay unchanged as well as the three used ones.
  for (const auto& u : plan.Updates) EXPECT_FALSE(u.Changed) << u.Number;
}

}  // namespace
