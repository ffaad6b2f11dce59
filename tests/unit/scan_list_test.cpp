/*
 * Checks the byte layout of a scan list record from both sides: hand-built records are decoded,
 * and patched records are read back at their raw offsets. The name takes bytes 0..9, the two
 * priorities sit at 16 and 18, and 48 little-endian member slots start at 24. Bytes outside these
 * fields must survive a patch. Starting records are built anew for each use, so no case sees
 * another's changes, and error texts are compared in full.
 */
#include "cps/channels/scan_list.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "cps/core/le_view.hpp"

namespace {

using ::testing::ElementsAre;
using ::testing::Each;
using Members = std::vector<std::int64_t>;

// A record whose uninterpreted bytes are all 0xA5, named "SCAN", with no members.
cps::Bytes sampleRecord() {
  // After the writes below, 0xA5 is left in bytes 10..15, 20..23 and 120..127, which is how the
  // patch test notices a write outside the fields.
  cps::Bytes record(cps::kScanListRecordBytes, 0xA5);
  cps::LeView view(record);
  view.setRaw(0, 10, "SCAN");
  view.setU16(16, 0xFFFF);
  view.setU16(18, 0xFFFF);
  for (std::size_t slot = 0; slot < 48; ++slot) view.setU16(24 + slot * 2, 0xFFFF);
  return record;
}

Members count(std::int64_t n) {
  Members members(static_cast<std::size_t>(n));
  std::iota(members.begin(), members.end(), 0);
  return members;
}

TEST(ScanListDecode, SlotsOf999AndAboveAreUnusedAndAllRawSlotsAreKept) {
  cps::Bytes record = sampleRecord();
  cps::LeView view(record);
  view.setU16(24, 0x0000);
  // 0x03E7 is 999, the lowest value that is no member. The 4 in the next slot must still be
  // decoded, so an unused slot does not end the list.
  view.setU16(26, 0x03E7);
  view.setU16(28, 0x0004);
  view.setU16(16, 0x5A5A);
  view.setU16(18, 12);

  auto list = cps::DecodeScanList(3, record);
  ASSERT_TRUE(list) << list.error().text();
  EXPECT_EQ(list->Index, 3);
  EXPECT_EQ(list->Name, "SCAN");
  EXPECT_THAT(list->Members, ElementsAre(0, 4));
  ASSERT_EQ(list->MemberSlots.size(), 48u);
  EXPECT_THAT(std::vector(list->MemberSlots.begin(), list->MemberSlots.begin() + 4), ElementsAre(0, 999, 4, 0xFFFF));
  EXPECT_THAT(list->Priorities, ElementsAre(0x5A5A, 12));
}

TEST(ScanListDecode, NamesAndRefusals) {
  cps::Bytes erased(cps::kScanListRecordBytes, 0xFF);
  auto empty = cps::DecodeScanList(0, erased);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->Name, "");
  EXPECT_TRUE(empty->Members.empty());

  cps::Bytes chinese = sampleRecord();
  cps::LeView(chinese).setRaw(0, 10, "\xD6\xD0\xBC\xCC");  // 中继
  EXPECT_EQ(cps::DecodeScanList(0, chinese)->Name, "中继");

  EXPECT_EQ(cps::DecodeScanList(32, sampleRecord()).error().text(), "扫描列表索引必须在 0..31");
  EXPECT_EQ(cps::DecodeScanList(-1, sampleRecord()).error().text(), "扫描列表索引必须在 0..31");
  EXPECT_EQ(cps::DecodeScanList(0, cps::Bytes(127, 0)).error().text(), "扫描列表记录长度应为 128 B");
}

TEST(ScanListPatch, StoresNamePrioritiesAndMembersInTheOrderGivenAndKeepsTheRest) {
  const cps::Bytes record = sampleRecord();
  // 23130 is 0x5A5A. It and 65535 are accepted as special values although channels end at 998.
  const Members priorities{23130, 65535};
  // The slots follow this order, not the numeric one, and the slot after the last member must read
  // 0xFFFF.
  const Members members{7, 2, 998};
  auto patched = cps::PatchScanList(record, 1, "中继", priorities, members);
  ASSERT_TRUE(patched) << patched.error().text();
  cps::ConstLeView view(*patched);
  EXPECT_EQ(view.raw(0, 10), std::string("\xD6\xD0\xBC\xCC\0\0\0\0\0\0", 10));
  EXPECT_EQ(view.u16(16), 0x5A5A);
  EXPECT_EQ(view.u16(18), 0xFFFF);
  EXPECT_EQ(view.u16(24), 7);
  EXPECT_EQ(view.u16(26), 2);
  EXPECT_EQ(view.u16(28), 998);
  EXPECT_EQ(view.u16(30), 0xFFFF);
  EXPECT_THAT(std::vector(patched->begin() + 10, patched->begin() + 16), Each(0xA5));
  EXPECT_THAT(std::vector(patched->begin() + 20, patched->begin() + 24), Each(0xA5));
  EXPECT_THAT(std::vector(patched->begin() + 120, patched->end()), Each(0xA5));
  EXPECT_EQ(record, sampleRecord()) << "the input is not modified";

  // With all 48 slots in use the last member lands at 24 + 47 * 2 = 118, right below the untouched
  // tail at 120.
  auto full = cps::PatchScanList(record, 1, "", Members{0, 998}, count(48));
  ASSERT_TRUE(full) << full.error().text();
  EXPECT_EQ(cps::DecodeScanList(1, *full)->Members, count(48));
}

TEST(ScanListPatch, RefusalsInTheirOrder) {
  struct Case {
    const char* name;
    std::size_t recordBytes;
    std::int64_t index;
    std::string listName;
    Members priorities;
    Members members;
    const char* message;
  };
  // Several rows break two rules at once, so the message shows which check comes first: length
  // before index, number of priorities before number of members, that before the name, the name
  // before member values, and those before priority values. Messages count channels from 1, so
  // member 5 is CH006.
  const Case cases[] = {
      {"short record", 127, 32, "", {0, 0}, {}, "扫描列表记录长度应为 128 B"},
      {"index 32", 128, 32, "", {0, 0}, {}, "扫描列表索引必须在 0..31"},
      {"one priority", 128, 0, "", {0}, count(49), "扫描列表必须提供两个优先信道值"},
      {"49 members, before the name", 128, 0, "名称太长了超过十个字节", {0, 0}, count(49), "扫描列表最多 48 个成员"},
      {"name too long", 128, 0, "ABCDEFGHIJK", {0, 0}, {5, 5}, "扫描列表名称：文本需要 11 B，超过字段长度 10 B"},
      {"duplicate member", 128, 0, "", {999, 0}, {5, 5}, "扫描列表成员 CH006 重复"},
      {"member 999", 128, 0, "", {0, 0}, {1, 999}, "扫描列表成员 999 超出 0..998"},
      {"negative member", 128, 0, "", {0, 0}, {-1}, "扫描列表成员 -1 超出 0..998"},
      {"priority 999", 128, 0, "", {999, 0}, {1}, "优先信道 999 超出 0..998 或特殊哨兵"},
      {"second priority bad", 128, 0, "", {0, 23131}, {1}, "优先信道 23131 超出 0..998 或特殊哨兵"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto patched = cps::PatchScanList(cps::Bytes(c.recordBytes, 0xFF), c.index, c.listName, c.priorities, c.members);
    ASSERT_FALSE(patched);
    EXPECT_EQ(patched.error().text(), c.message);
  }
}

}  // namespace
