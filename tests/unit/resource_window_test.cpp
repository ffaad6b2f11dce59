/*
 * Exercises inspecting, reading and writing the resource window, a range that starts at 0x050000,
 * holds at most 393216 bytes and is handled in 128-byte blocks. Patterned images go in, and the
 * results are compared with slices of the same memory. Reads, and failures at the end of memory,
 * run on an offline radio whose memory is as short as the test needs. Writes run on the simulated
 * radio, where the fixture's helper clears the counters before each call, so the counts describe
 * the latest call alone. Together the write tests pin that equal blocks are left alone and that
 * progress counts the data blocks only.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "cps/core/digest.hpp"
#include "cps/memory/memory_map.hpp"
#include "cps/maintenance/resource_window.hpp"
#include "sim_session.hpp"

namespace {

using cps::Bytes;
using Report = std::pair<std::size_t, std::size_t>;

// The i * 13 part repeats every 256 bytes, which would make every second block the same. Adding
// the block number keeps them apart: with seed 1, byte 0 is 1 and byte 256 is 3.
Bytes filled(std::size_t size, std::uint8_t seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 13 + (i >> 7));
  return bytes;
}

// The offset counts from the window's start, not from address 0. Nothing is bounds-checked, so the
// memory must reach past kResourceStart + offset + size.
Bytes windowOf(const Bytes& memory, std::size_t offset, std::size_t size) {
  auto first = memory.begin() + cps::kResourceStart + offset;
  return Bytes(first, first + size);
}

TEST(InspectResource, DescribesWhereTheImageGoes) {
  // 348160 bytes are 2720 blocks and end at 0x050000 + 0x55000 - 1 = 0x0A4FFF. The content is only
  // a test pattern, so the officialZk flag expected below cannot depend on a genuine image.
  Bytes zk = filled(348160, 1);
  auto preview = cps::InspectResource(zk);
  ASSERT_TRUE(preview) << preview.error().text();
  nlohmann::ordered_json json = *preview;
  // The ordered JSON type keeps insertion order, so this comparison fixes the order of the fields
  // as well as their values.
  EXPECT_EQ(json.dump(), R"({"bytes":348160,"sha256":")" + cps::digestBytes(zk) +
                             R"(","start":"0x050000","endInclusive":"0x0A4FFF","blocks":2720,"officialZk":true})");

  // One block more than above: the end moves by 0x80 to 0x0A507F and the officialZk flag goes off.
  auto larger = cps::InspectResource(Bytes(348288));
  ASSERT_TRUE(larger);
  EXPECT_FALSE(larger->officialZk);
  EXPECT_EQ(larger->endInclusive, "0x0A507F");
  // The largest and smallest accepted lengths, the full window and a single block.
  EXPECT_TRUE(cps::InspectResource(Bytes(393216)));
  EXPECT_TRUE(cps::InspectResource(Bytes(128)));
}

// Zero and 393344 are both multiples of 128, so only the range check can refuse them. 100 and
// 348161 are within the range and fail on the block grid alone.
TEST(InspectResource, RefusesLengthsOutsideTheWindowOrOffTheBlockGrid) {
  struct Case {
    std::size_t size;
    std::string error;
  } cases[] = {
      {0, "资源文件长度必须在 1..393216 B"},
      {393344, "资源文件长度必须在 1..393216 B"},
      {100, "资源文件长度必须为 128 B 的整倍数"},
      {348161, "资源文件长度必须为 128 B 的整倍数"},
  };
  for (const Case& c : cases) {
    auto preview = cps::InspectResource(Bytes(c.size));
    ASSERT_FALSE(preview) << c.size;
    EXPECT_EQ(preview.error().text(), c.error) << c.size;
  }
}

TEST(ReadResourceWindow, ReadsFromTheWindowStartAndReportsEveryBlock) {
  Bytes image = filled(cps::kWindowSize, 3);
  auto radio = cps::Radio::OpenOffline(image);
  std::vector<Report> reports;
  auto bytes = cps::ReadResourceWindow(cps::Context::background(), *radio, 384,
                                       [&](const cps::Progress& p) { reports.emplace_back(p.Done, p.Total); });
  ASSERT_TRUE(bytes) << bytes.error().text();
  EXPECT_EQ(*bytes, windowOf(image, 0, 384));
  EXPECT_EQ(reports, (std::vector<Report>{{1, 3}, {2, 3}, {3, 3}}));

  // Reads the full window, up to its last block, this time without a progress callback.
  auto whole = cps::ReadResourceWindow(cps::Context::background(), *radio, 393216);
  ASSERT_TRUE(whole);
  EXPECT_EQ(*whole, windowOf(image, 0, 393216));
}

TEST(ReadResourceWindow, RefusesSizesOffTheBlockGridAndNamesAFailingBlock) {
  // Memory ends 256 bytes into the window, so the blocks at 0x050000 and 0x050080 can be read and
  // 0x050100 is the first that cannot. The error must name that block.
  auto radio = cps::Radio::OpenOffline(Bytes(cps::kResourceStart + 256));
  for (std::size_t size : {0, 127, 129, 393344}) {
    auto bytes = cps::ReadResourceWindow(cps::Context::background(), *radio, size);
    ASSERT_FALSE(bytes) << size;
    EXPECT_EQ(bytes.error().text(), "资源读取长度必须为 128..393216 B 的 128 B 整倍数");
  }
  auto failed = cps::ReadResourceWindow(cps::Context::background(), *radio, 384);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "读取资源 0x050100：内存读取 0x050100..0x05017F 越界");
}

class WriteResourceWindow : public ::testing::Test {
 protected:
  // The members are initialised before SetUp runs, so before is complete when it is loaded. Tests
  // can then compare the radio's memory with it.
  void SetUp() override { ASSERT_TRUE(session.sim->loadImage(before)); }

  // Starts each call from empty reports and zeroed statistics. The read count is noted at each
  // report, which lets a test tell whether any reading went on after the last one.
  cps::Result<void> write(const Bytes& data, const cps::Context& ctx = cps::Context::background()) {
    reports.clear();
    readsAtLastReport = 0;
    session.sim->resetStats();
    return cps::WriteResourceWindow(ctx, *session.radio, data, [&](const cps::Progress& p) {
      reports.emplace_back(p.Done, p.Total);
      readsAtLastReport = session.sim->stats().reads;
    });
  }

  testing_support::SimSession session = testing_support::openSimSession();
  Bytes before = testing_support::withoutCredentials(filled(cps::kWindowSize, 0x40));
  std::vector<Report> reports;
  unsigned readsAtLastReport = 0;
};

// Three data blocks leave 29 blocks, 3712 bytes, of the sector uncovered. These must still hold
// what the radio had.
TEST_F(WriteResourceWindow, CompletesAPartSectorWithTheRadiosOwnBytes) {
  Bytes data = filled(3 * 128, 0x99);
  ASSERT_TRUE(write(data));
  Bytes after = session.sim->memory();
  EXPECT_EQ(windowOf(after, 0, data.size()), data);
  EXPECT_EQ(windowOf(after, data.size(), 4096 - data.size()), windowOf(before, data.size(), 4096 - data.size()));
  // Only the data's own blocks differed; the tail is compared, not rewritten.
  EXPECT_EQ(session.sim->stats().writes, 3u);
  // The last report comes once the tail blocks have been compared too.
  EXPECT_EQ(reports, (std::vector<Report>{{1, 3}, {2, 3}, {3, 3}}));
  // Equal counts mean that nothing was read after the final report, so 3 of 3 is not announced
  // while the tail is still being compared.
  EXPECT_EQ(readsAtLastReport, session.sim->stats().reads);
}

// 4352 bytes are 34 blocks, one full sector and two blocks of the next. The second call finds them
// all equal and writes none, yet still reports all 34, so progress counts blocks dealt with rather
// than blocks written.
TEST_F(WriteResourceWindow, WritesNothingTheSecondTime) {
  Bytes data = filled(4096 + 256, 0x11);
  ASSERT_TRUE(write(data));
  EXPECT_EQ(session.sim->stats().writes, 34u);
  ASSERT_TRUE(write(data));
  EXPECT_EQ(session.sim->stats().writes, 0u);
  EXPECT_EQ(reports.size(), 34u);
  EXPECT_EQ(reports.back(), (Report{34, 34}));
}

TEST_F(WriteResourceWindow, ReportsTheDataBlocksOfAWholeSector) {
  ASSERT_TRUE(write(filled(4096, 0x22)));
  ASSERT_EQ(reports.size(), 32u);
  for (std::size_t n = 0; n < reports.size(); ++n) EXPECT_EQ(reports[n], (Report{n + 1, 32}));
}

TEST_F(WriteResourceWindow, StopsAtABlockThatDoesNotReadBack) {
  // This is the second of three blocks. The first is written, the second is written and fails its
  // read-back, and the third is never sent, which gives two writes.
  session.sim->stickAt(cps::kResourceStart + 128);
  auto written = write(filled(384, 0x33));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().text(), "资源 0x050080 写入后读回不一致");
  EXPECT_EQ(session.sim->stats().writes, 2u);
}

TEST_F(WriteResourceWindow, RefusesABadImageAndACancelledCallBeforeWriting) {
  // The same length rule and message as in InspectResource.
  auto bad = write(Bytes(100));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "资源文件长度必须为 128 B 的整倍数");

  // The image is valid this time, so the cancelled context is the only thing that can stop the
  // call. The memory comparison confirms that no byte changed.
  auto ctx = cps::Context::background().withCancel();
  ctx.cancel();
  auto cancelled = write(filled(4096, 0x44), ctx);
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(cancelled.error().is(cps::ErrorKind::Cancelled));
  EXPECT_EQ(session.sim->stats().writes, 0u);
  EXPECT_EQ(session.sim->memory(), before);
}

TEST(WriteResourceWindowTail, NamesATailBlockThatCannotBeRead) {
  // Four blocks of memory exist after the window's start. The data takes three, the first tail
  // block at 0x050180 can be read, and the next one at 0x050200 is past the end. The message must
  // say that the tail failed, not the data.
  auto radio = cps::Radio::OpenOffline(Bytes(cps::kResourceStart + 512));
  auto written = cps::WriteResourceWindow(cps::Context::background(), *radio, filled(384, 1));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().text(), "读取资源尾部 0x050200：内存读取 0x050200..0x05027F 越界");
}

}  // namespace
