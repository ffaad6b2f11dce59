// Resource repairs: the component table, the factory copy and its load-once
// accessor, sector planning, reading and writing, and the repair backup file.

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "cps/core/digest.hpp"
#include "cps/maintenance/factory_resource.hpp"
#include "cps/maintenance/resource_repair.hpp"
#include "cps/maintenance/resource_repair_backup.hpp"
#include "sim_session.hpp"

namespace {

using cps::Bytes;

// Reads and writes go in 128-byte blocks, so one sector of this size accounts for 32 simulated
// reads or writes in the counts below.
constexpr std::uint32_t kSector = 4096;

// Rounds each span's start down to a sector boundary and steps a sector at a time while still
// below the span's exclusive end, so a span ending exactly on a boundary does not pull in the next
// sector. The set merges sectors that several spans share. The APRS span, 3552 bytes at 0xA4B00,
// ends before 0xA58E0 and so yields 0xA4000 and 0xA5000.
std::set<std::uint32_t> sectorsOf(const cps::RepairComponent& component) {
  std::set<std::uint32_t> sectors;
  for (const cps::RepairSpan& span : component.Spans) {
    for (std::uint32_t s = span.Address / kSector * kSector; s < span.Address + span.Size; s += kSector) sectors.insert(s);
  }
  return sectors;
}

// Derives the sector sets from the spans and then holds the sector predicate to them, so a changed
// span needs matching changes in the counts here and in what the predicate accepts.
TEST(RepairComponents, TouchTheirSectorsAndNoOthers) {
  auto components = cps::RepairComponents();
  ASSERT_EQ(components.size(), 3u);
  std::set<std::uint32_t> all;
  // In the order of the table, which the ID check in the loop also fixes. Reordering the
  // components fails this test.
  const std::size_t expectedCounts[] = {64, 4, 2};
  const char* ids[] = {"fonts", "si4732", "aprs"};
  for (std::size_t i = 0; i < components.size(); ++i) {
    EXPECT_EQ(components[i].ID, ids[i]);
    auto sectors = sectorsOf(components[i]);
    EXPECT_EQ(sectors.size(), expectedCounts[i]) << ids[i];
    all.insert(sectors.begin(), sectors.end());
  }
  // The three counts add up to 70, but only 68 sectors are distinct, because components share
  // sectors. Planning therefore has to merge them rather than treat each component on its own.
  EXPECT_EQ(all.size(), 68u);
  EXPECT_EQ(components[0].Label, "字库");
  EXPECT_EQ(components[1].Label, "Si4732 补丁");
  EXPECT_EQ(components[2].Label, "APRS 图标名称表");

  // Walks the 96 aligned sectors from 0x50000 up to 0xB0000 and expects the predicate to agree
  // with the table on each: 68 accepted, the other 28 refused.
  for (std::uint32_t address = 0x50000; address < 0xB0000; address += kSector) {
    EXPECT_EQ(cps::isSupportedRepairSector(address), all.contains(address)) << std::hex << address;
  }
  // One address that is not sector-aligned, the sectors just below and just above the range walked
  // above, and zero.
  for (std::uint32_t address : {0x56301u, 0x4F000u, 0xB0000u, 0x0u}) EXPECT_FALSE(cps::isSupportedRepairSector(address));
}

// Compresses in one deflate call. Adding 16 to the window bits selects a gzip header and trailer
// instead of the zlib ones. The checks are EXPECT because ASSERT macros cannot be used in a
// function that returns a value.
Bytes gzipped(const Bytes& data) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // Z_FINISH ends with Z_STREAM_END in a single call only if the output buffer holds the whole
  // stream, hence the worst-case bound plus a margin. The buffer is cut to the real length
  // afterwards.
  Bytes out(deflateBound(&stream, data.size()) + 32);
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// Turns the hex text from digestBytes into the binary form unpackFactoryResource is given: two
// characters make one byte, so "7f" becomes 0x7F and 64 characters become 32 bytes.
Bytes rawDigest(const Bytes& data) {
  const std::string hex = cps::digestBytes(data);
  Bytes raw;
  for (std::size_t i = 0; i < hex.size(); i += 2) raw.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return raw;
}

// The i * 7 part repeats every 256 bytes and would make all sectors identical. Adding the sector
// number keeps neighbours apart: byte 0 is 0, byte 4096 is 1. Data written to or read from the
// wrong sector then shows up in a comparison.
Bytes imageOf(std::size_t size) {
  Bytes image(size);
  for (std::size_t i = 0; i < size; ++i) image[i] = static_cast<std::uint8_t>(i * 7 + (i >> 12));
  return image;
}

// Each refused case breaks one condition and keeps the rest as intact as it can, so the expected
// message shows which stage stopped it: opening the gzip stream, inflating it, or the final size
// and digest check.
TEST(FactoryResource, UnpacksOnlyAnImageOfTheRightSizeAndDigest) {
  const Bytes image = imageOf(cps::kFactoryResourceBytes);
  auto unpacked = cps::unpackFactoryResource(gzipped(image), rawDigest(image));
  ASSERT_TRUE(unpacked) << unpacked.error().text();
  EXPECT_EQ(*unpacked, image);

  Bytes truncated = gzipped(image);
  truncated.resize(truncated.size() / 2);
  Bytes corrupt = gzipped(image);
  // The gzip header written here is 10 bytes long, so byte 12 lies in the compressed data. The
  // stream still opens, and the failure has to come from inflating it.
  corrupt[12] ^= 0xFF;
  Bytes otherDigest = rawDigest(image);
  otherDigest[0] ^= 1;
  // Paired below with its own correct digest, as is the image that is one byte short. A digest
  // comparison alone would accept both, so these cases depend on the size being checked too.
  const Bytes overlong = imageOf(cps::kFactoryResourceBytes + 4096);
  struct Case {
    std::string what;
    Bytes gzip;
    Bytes digest;
    std::string error;
  } cases[] = {
      {"nothing embedded", {}, {}, "内置原厂资源校验失败"},
      {"no digest", gzipped(image), {}, "内置原厂资源校验失败"},
      {"not gzip", image, rawDigest(image), "打开内置原厂资源：gzip: invalid header"},
      {"cut short", truncated, rawDigest(image), "解压内置原厂资源：unexpected EOF"},
      {"wrong digest", gzipped(image), otherDigest, "内置原厂资源校验失败"},
      {"one byte short", gzipped(imageOf(cps::kFactoryResourceBytes - 1)), rawDigest(imageOf(cps::kFactoryResourceBytes - 1)),
       "内置原厂资源校验失败"},
      {"longer stream", gzipped(overlong), rawDigest(overlong), "内置原厂资源校验失败"},
  };
  for (const Case& c : cases) {
    auto result = cps::unpackFactoryResource(c.gzip, c.digest);
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error().text(), c.error) << c.what;
  }
  // Only the prefix is compared here, which leaves the wording of the decoder's own complaint
  // open.
  auto damaged = cps::unpackFactoryResource(corrupt, rawDigest(image));
  ASSERT_FALSE(damaged);
  EXPECT_TRUE(damaged.error().text().starts_with("解压内置原厂资源：")) << damaged.error().text();
}

// The first loader would succeed on a second run, so calling it again after the failure would be
// noticed. Six get() calls must leave the counter at 1, which means a failure is kept just as a
// success is.
TEST(FactoryResource, KeepsTheFirstOutcomeForEveryLaterCaller) {
  int loads = 0;
  cps::LoadOnce failing([&]() -> cps::Result<Bytes> {
    ++loads;
    if (loads == 1) return cps::fail(cps::Error::plain("内置原厂资源校验失败"));
    return Bytes{1};
  });
  for (int i = 0; i < 3; ++i) {
    ASSERT_FALSE(failing.get());
    EXPECT_EQ(failing.get().error().text(), "内置原厂资源校验失败");
  }
  EXPECT_EQ(loads, 1);

  // The counter carries on from 1, so the first run of this loader makes it 2 and yields 7. A
  // second run would make it 3 and yield 9.
  cps::LoadOnce loaded([&]() -> cps::Result<Bytes> { return Bytes{++loads == 2 ? std::uint8_t{7} : std::uint8_t{9}}; });
  EXPECT_EQ(*loaded.get(), Bytes{7});
  EXPECT_EQ(*loaded.get(), Bytes{7});
  // Equal addresses show that get() hands out a reference to the one stored result, not a fresh
  // copy for each caller.
  EXPECT_EQ(&loaded.get(), &loaded.get());
}

// Passes for both kinds of build. With nothing embedded, the accessor must report the checksum
// failure instead of returning an empty image. Otherwise it must give the full size, and the same
// object on every call.
TEST(FactoryResource, IsWhatThisBuildEmbedded) {
  const auto& factory = cps::FactoryResource();
  if (cps::factoryResourceGzip().empty()) {
    ASSERT_FALSE(factory);
    EXPECT_EQ(factory.error().text(), "内置原厂资源校验失败");
    return;
  }
  ASSERT_TRUE(factory) << factory.error().text();
  EXPECT_EQ(factory->size(), cps::kFactoryResourceBytes);
  EXPECT_EQ(&cps::FactoryResource(), &factory);
}

// A radio whose resource window holds the factory copy (when this build has one).
class RepairOnRadio : public ::testing::Test {
 protected:
  void SetUp() override { session = testing_support::openSimSession(); }

  // Ask this before installFactory() or any dereference of the factory result, which holds an
  // error when the build embeds nothing.
  bool haveFactory() const { return cps::FactoryResource().has_value(); }
  // A failed ASSERT in here returns from this helper only. The calling test is marked as failed
  // but goes on running.
  void installFactory() { ASSERT_TRUE(session.sim->poke(cps::kFactoryResourceStart, *cps::FactoryResource())); }
  // Dereferences the peek result unchecked, so the whole sector must lie inside the simulated
  // memory.
  Bytes sector(std::uint32_t address) { return *session.sim->peek(address, kSector); }

  // Appends to reports without clearing it, so a test that plans twice sees the progress of both
  // calls in one list.
  cps::Result<cps::ResourceRepairPlan> plan(std::vector<std::string> ids) {
    return cps::PlanResourceRepair(cps::Context::background(), *session.radio, ids,
                                   [this](const cps::Progress& p) { reports.emplace_back(p.Done, p.Total); });
  }

  testing_support::SimSession session;
  std::vector<std::pair<std::int64_t, std::int64_t>> reports;
};

// The lists cover an empty selection, a repeat, a shortened ID, and faults that come only after
// valid entries. The read counter is checked once at the end and must still be zero, so the whole
// list has to be validated before the first sector is read.
TEST_F(RepairOnRadio, RefusesUnknownRepeatedOrNoComponentsBeforeReadingAnything) {
  for (std::vector<std::string> ids : std::vector<std::vector<std::string>>{
           {}, {"fonts", "fonts"}, {"font"}, {"fonts", "aprs", "aprs"}, {"aprs", "unknown"}}) {
    auto refused = plan(ids);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "请选择有效且不重复的修复项目");
  }
  EXPECT_EQ(session.sim->stats().reads, 0u);
}

TEST_F(RepairOnRadio, FindsNothingToChangeOnARadioThatHoldsTheFactoryCopy) {
  // Without an embedded copy, planning has nothing to compare against and must fail before it
  // touches the radio.
  if (!haveFactory()) {
    auto refused = plan({"fonts"});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "内置原厂资源校验失败");
    EXPECT_EQ(session.sim->stats().reads, 0u);
    return;
  }
  installFactory();
  // The IDs are passed out of table order, while the labels are expected back in table order: the
  // plan follows the component table, not the caller's selection.
  auto found = plan({"aprs", "fonts", "si4732"});
  ASSERT_TRUE(found) << found.error().text();
  EXPECT_TRUE(found->Changes.empty());
  EXPECT_EQ(found->Labels, (std::vector<std::string>{"字库", "Si4732 补丁", "APRS 图标名称表"}));
  // One report for each distinct sector: 68, not the 70 that the per-component counts add up to.
  EXPECT_EQ(reports.size(), 68u);
  EXPECT_EQ(reports.back(), (std::pair<std::int64_t, std::int64_t>{68, 68}));
  // Each sector takes 4096 / 128 = 32 reads, 2176 in all. A sector shared by two components is
  // therefore read only once.
  EXPECT_EQ(session.sim->stats().reads, 68u * 32u);
}

TEST_F(RepairOnRadio, OverwritesOnlyTheComponentsBytesOfEachDifferingSector) {
  if (!haveFactory()) GTEST_SKIP() << "this build embeds no factory resource";
  const Bytes& factory = *cps::FactoryResource();
  // Erased window: both APRS sectors differ; outside the span their bytes stay 0xFF.
  auto found = plan({"aprs"});
  ASSERT_TRUE(found) << found.error().text();
  ASSERT_EQ(found->Changes.size(), 2u);
  EXPECT_EQ(found->Changes[0].Address, 0xA4000u);
  EXPECT_EQ(found->Changes[1].Address, 0xA5000u);
  for (const cps::ResourceRepairChange& change : found->Changes) {
    EXPECT_EQ(change.Before, Bytes(kSector, 0xFF));
    // The span runs from 0xA4B00 to 0xA58DF. It covers the last 1280 bytes of the first sector and
    // the first 2272 bytes of the second, and the bytes outside it must be carried over from
    // Before.
    for (std::uint32_t i = 0; i < kSector; ++i) {
      const std::uint32_t address = change.Address + i;
      const bool inSpan = address >= 0xA4B00 && address < 0xA4B00 + 3552;
      // The factory copy starts at kFactoryResourceStart, so a radio address becomes an index by
      // subtracting that start.
      const std::uint8_t wanted = inSpan ? factory[address - cps::kFactoryResourceStart] : 0xFF;
      ASSERT_EQ(change.After[i], wanted) << std::hex << address;
    }
  }

  // One damaged byte inside a font span: one sector, one byte.
  installFactory();
  // Complementing the factory byte guarantees a difference whatever its value is. The address
  // works out to 0x62FC8, which lies in sector 0x62000.
  ASSERT_TRUE(session.sim->poke(0x61C40 + 5000, Bytes{static_cast<std::uint8_t>(~factory[0x61C40 + 5000 - 0x56300])}));
  auto one = plan({"fonts"});
  ASSERT_TRUE(one);
  ASSERT_EQ(one->Changes.size(), 1u);
  EXPECT_EQ(one->Changes[0].Address, 0x62000u);
  // Finds the first offset at which Before and After differ, which must be 0x62FC8 - 0x62000 =
  // 4040.
  EXPECT_EQ(std::ranges::mismatch(one->Changes[0].Before, one->Changes[0].After).in1 - one->Changes[0].Before.begin(),
            0x61C40 + 5000 - 0x62000);
}

TEST_F(RepairOnRadio, ReadsAndWritesOnlySupportedSectorsOfFullSize) {
  // 0x60000 is aligned to a sector, but no component has a span there.
  auto unsupported = cps::ReadResourceRepairSector(cps::Context::background(), *session.radio, 0x60000);
  ASSERT_FALSE(unsupported);
  EXPECT_EQ(unsupported.error().text(), "0x060000 不在支持的资源修复扇区内");
  // 0xA4B00 is where the APRS span starts and lies inside a supported sector. It is refused
  // because a call must name the sector's first byte.
  auto misaligned = cps::WriteResourceRepairSector(cps::Context::background(), *session.radio, 0xA4B00, Bytes(kSector));
  ASSERT_FALSE(misaligned);
  EXPECT_EQ(misaligned.error().text(), "0x0A4B00 不在支持的资源修复扇区内");
  auto shortData = cps::WriteResourceRepairSector(cps::Context::background(), *session.radio, 0xA4000, Bytes(4095));
  ASSERT_FALSE(shortData);
  EXPECT_EQ(shortData.error().text(), "无效的资源扇区 0x0A4000（4095 B）");
  // Both refused writes must have been stopped before any block was sent.
  EXPECT_TRUE(session.sim->writeLog().empty());

  const Bytes data = imageOf(kSector);
  ASSERT_TRUE(cps::WriteResourceRepairSector(cps::Context::background(), *session.radio, 0xA4000, data));
  EXPECT_EQ(sector(0xA4000), data);
  EXPECT_EQ(session.sim->writeLog().size(), 32u);
  auto read = cps::ReadResourceRepairSector(cps::Context::background(), *session.radio, 0xA4000);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, data);

  // This is the start of the sector's last 128-byte block. The data has 0x80 there and the erased
  // memory 0xFF, so a write that does not take shows up on reading back. The error names the
  // sector, not the block.
  session.sim->stickAt(0xA5F80);
  auto stuck = cps::WriteResourceRepairSector(cps::Context::background(), *session.radio, 0xA5000, data);
  ASSERT_FALSE(stuck);
  EXPECT_EQ(stuck.error().text(), "资源扇区 0x0A5000 写入后回读不一致");
}

// Uses a supported sector and full-size data, so that cancellation is the only reason left to
// refuse. It must take effect before the first block is read or written.
TEST_F(RepairOnRadio, StopsReadingASectorOnceCancelled) {
  const cps::Context cancelled = cps::Context::background().withCancel();
  cancelled.cancel();
  auto read = cps::ReadResourceRepairSector(cancelled, *session.radio, 0xA4000);
  ASSERT_FALSE(read);
  EXPECT_EQ(session.sim->stats().reads, 0u);
  auto written = cps::WriteResourceRepairSector(cancelled, *session.radio, 0xA4000, Bytes(kSector));
  ASSERT_FALSE(written);
  EXPECT_TRUE(session.sim->writeLog().empty());
}

// The sectors are listed in ascending address order because parseRepairBackup refuses any other
// order. The first has varied content and the second is uniform.
cps::RepairBackup sampleBackup() {
  return {.Version = "8.01.49",
          .Port = "/dev/ttyACM0",
          .Sectors = {{0xA0000, imageOf(kSector)}, {0xA4000, Bytes(kSector, 0x11)}}};
}

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Cuts the data object out of the encoded text and hashes exactly those characters. This pins the
// rule the parser relies on: the digest covers the bytes as written, not their JSON meaning.
TEST(RepairBackupFile, WritesCompactDataWithTheDigestOfItsExactBytes) {
  const std::string file = cps::encodeRepairBackup(sampleBackup());
  ASSERT_TRUE(file.ends_with("\"}\n"));
  // The only newline is the one that ends the file, so the JSON has to be on a single line.
  EXPECT_EQ(file.find('\n'), file.size() - 1);
  // Also fixes the order of the keys. 655360 is 0xA0000 in decimal.
  ASSERT_TRUE(file.starts_with(R"({"data":{"format":"talvex-resource-repair-1","version":"8.01.49","port":"/dev/ttyACM0","sectors":[{"address":655360,"data":")"));
  const std::size_t dataEnd = file.rfind(R"(,"sha256":")");
  // The data object starts after the 8 characters of {"data": and runs up to the comma before the
  // digest key.
  const std::string data = file.substr(8, dataEnd - 8);
  // The separator that was searched for is 11 characters long, and the digest after it is 64 hex
  // characters.
  EXPECT_EQ(file.substr(dataEnd + 11, 64), cps::digestBytes(bytesOf(data)));

  auto parsed = cps::parseRepairBackup(bytesOf(file));
  ASSERT_TRUE(parsed) << parsed.error().text();
  EXPECT_EQ(parsed->Version, "8.01.49");
  EXPECT_EQ(parsed->Port, "/dev/ttyACM0");
  ASSERT_EQ(parsed->Sectors.size(), 2u);
  EXPECT_EQ(parsed->Sectors[0].Data, imageOf(kSector));
  EXPECT_EQ(parsed->Sectors[1].Address, 0xA4000u);
}

// A file whose `data` text is given, with its correct digest unless `digest` is set.
Bytes fileWithData(const std::string& data, const std::string& digest = "") {
  // Puts the digest before the data and adds spaces around the keys, unlike the encoder. The
  // parser must accept any layout outside the data object, as only the bytes of that object are
  // hashed.
  return bytesOf(R"({ "sha256": ")" + (digest.empty() ? cps::digestBytes(bytesOf(data)) : digest) + R"(", "data": )" + data + "}");
}

// Inserts the arguments unescaped, so sectors must already be the text of a JSON array.
std::string dataText(const std::string& format, const std::string& version, const std::string& sectors) {
  return R"({"format":")" + format + R"(","version":")" + version + R"(","port":"p","sectors":)" + sectors + "}";
}

// The size is free, which lets a test build an entry of the wrong length, such as 4095 bytes.
std::string sectorText(std::uint32_t address, std::size_t size) {
  return R"({"address":)" + std::to_string(address) + R"(,"data":")" + cps::encodeBase64(Bytes(size, 0x22)) + R"("})";
}

TEST(RepairBackupFile, TakesTheDigestOverTheDataBytesAsTheyStandAndKeepsTheFirstFailure) {
  // Uses an 8.02 version, while sampleBackup uses 8.01, so both accepted version lines are parsed
  // successfully in this file.
  const std::string good = dataText("talvex-resource-repair-1", "8.02.01", "[" + sectorText(0xA4000, 4096) + "]");
  auto spaced = cps::parseRepairBackup(fileWithData(good));
  ASSERT_TRUE(spaced) << spaced.error().text();

  std::string reindented = cps::encodeRepairBackup(sampleBackup());
  // Replaces the 9 characters of the key with the same key plus whitespace. The JSON still means
  // the same, but the stored digest no longer matches the bytes.
  reindented.replace(reindented.find(R"("format":)"), 9, "\n    \"format\": ");
  // Cases built with fileWithData and no explicit digest get a correct one, so they pass the
  // digest check and reach the later stage they are about. For misplaced sectors the error names
  // the entry that breaks the ascending order: with 0xA4000 followed by 0xA0000 that is the
  // second, 0xA0000.
  struct Case {
    std::string what;
    Bytes file;
    std::string code;
    std::string error;
  } cases[] = {
      {"not JSON", bytesOf("{\"data\":"), "", "解析资源修复备份："},
      {"an array", bytesOf("[1]"), "", "解析资源修复备份："},
      {"re-indented data", bytesOf(reindented), "invalid_repair_backup", "资源修复备份的 SHA-256 不一致"},
      {"no data", bytesOf(R"({"sha256":""})"), "invalid_repair_backup", "资源修复备份的 SHA-256 不一致"},
      {"other digest", fileWithData(good, std::string(64, 'a')), "invalid_repair_backup", "资源修复备份的 SHA-256 不一致"},
      {"data not an object", fileWithData("[1,2]"), "", "解析资源修复备份内容："},
      {"bad Base64", fileWithData(dataText("talvex-resource-repair-1", "8.01.1", R"([{"address":655360,"data":"@@"}])")),
       "", "解析资源修复备份内容："},
      {"other format", fileWithData(dataText("talvex-cps-backup-1", "8.01.49", "[" + sectorText(0xA4000, 4096) + "]")),
       "invalid_repair_backup", "请选择 8.01.xx 或 8.02.xx 电台的资源修复备份"},
      {"other version", fileWithData(dataText("talvex-resource-repair-1", "8.03.01", "[" + sectorText(0xA4000, 4096) + "]")),
       "invalid_repair_backup", "请选择 8.01.xx 或 8.02.xx 电台的资源修复备份"},
      {"no sectors", fileWithData(dataText("talvex-resource-repair-1", "8.01.49", "[]")), "invalid_repair_backup",
       "请选择 8.01.xx 或 8.02.xx 电台的资源修复备份"},
      {"out of order",
       fileWithData(dataText("talvex-resource-repair-1", "8.01.49",
                             "[" + sectorText(0xA4000, 4096) + "," + sectorText(0xA0000, 4096) + "]")),
       "invalid_repair_backup", "资源修复备份含无效、重复或乱序扇区 0x0A0000"},
      {"repeated",
       fileWithData(dataText("talvex-resource-repair-1", "8.01.49",
                             "[" + sectorText(0xA4000, 4096) + "," + sectorText(0xA4000, 4096) + "]")),
       "invalid_repair_backup", "资源修复备份含无效、重复或乱序扇区 0x0A4000"},
      {"unsupported", fileWithData(dataText("talvex-resource-repair-1", "8.01.49", "[" + sectorText(0x60000, 4096) + "]")),
       "invalid_repair_backup", "资源修复备份含无效、重复或乱序扇区 0x060000"},
      {"short sector", fileWithData(dataText("talvex-resource-repair-1", "8.01.49", "[" + sectorText(0xA4000, 4095) + "]")),
       "invalid_repair_backup", "资源修复备份含无效、重复或乱序扇区 0x0A4000"},
  };
  for (const Case& c : cases) {
    auto parsed = cps::parseRepairBackup(c.file);
    ASSERT_FALSE(parsed) << c.what;
    EXPECT_EQ(parsed.error().code(), c.code) << c.what;
    // Compares the start only, because the JSON and Base64 failures add their own detail after the
    // prefix.
    EXPECT_TRUE(parsed.error().text().starts_with(c.error)) << c.what << ": " << parsed.error().text();
  }
}

}  // namespace
