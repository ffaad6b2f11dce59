#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cps/core/digest.hpp"
#include "cps/memory/memory_map.hpp"
#include "cps/text/ascii_text.hpp"
#include "patterned_bytes.hpp"
#include "sim_session.hpp"

namespace {

using cps::Bytes;
using cps::Region;
using cps::RegionScope;

// An image whose every byte depends on its address, so that misplaced reads show.
Bytes patternedImage(std::size_t size = cps::kWindowSize) { return testing_support::patternedBytes(size, 0); }

Bytes slice(const Bytes& image, std::uint32_t address, std::size_t size) {
  return Bytes(image.begin() + address, image.begin() + address + size);
}

const Region& region(std::string_view id) { return *cps::LookupRegion(id, RegionScope::WithAuxiliary); }

TEST(RegionCatalog, HoldsTheRegionsInTheirFixedOrder) {
  std::vector<std::string> ids;
  for (const Region& r : cps::RegionCatalog()) ids.push_back(r.ID);
  EXPECT_EQ(ids, (std::vector<std::string>{"vfo", "broadcast", "general", "secondary", "bookmarks", "scan", "hidden",
                                           "dtmf_contacts", "five_contacts", "power_option", "band_groups", "aprs",
                                           "messages"}));
  std::vector<std::string> auxiliary;
  for (const Region& r : cps::AuxiliaryRegions()) auxiliary.push_back(r.ID);
  EXPECT_EQ(auxiliary, (std::vector<std::string>{"calibration", "channels", "attributes"}));

  for (auto table : {cps::RegionCatalog(), cps::AuxiliaryRegions()}) {
    for (const Region& r : table) {
      EXPECT_EQ(r.Address % 0x800, 0u) << r.ID;
      EXPECT_LE(r.Address + r.Size, cps::kWindowSize) << r.ID;
    }
  }
}

TEST(RegionCatalog, LooksUpExactIdentifiersWithTheLockFreqAlias) {
  struct Case {
    std::string id;
    RegionScope scope;
    std::string found;  // empty: nothing
  } cases[] = {
      {"general", RegionScope::Catalogue, "general"},
      {"lock_freq", RegionScope::Catalogue, "band_groups"},
      {"lock_freq", RegionScope::WithAuxiliary, "band_groups"},
      {"calibration", RegionScope::Catalogue, ""},
      {"calibration", RegionScope::WithAuxiliary, "calibration"},
      {"channels", RegionScope::WithAuxiliary, "channels"},
      {"General", RegionScope::WithAuxiliary, ""},
      {" general", RegionScope::WithAuxiliary, ""},
      {"", RegionScope::WithAuxiliary, ""},
  };
  for (const Case& c : cases) {
    const Region* found = cps::LookupRegion(c.id, c.scope);
    EXPECT_EQ(found ? found->ID : "", c.found) << c.id;
  }
}

TEST(RegionCatalog, CountsBlocksOfAtMost128Bytes) {
  EXPECT_EQ(region("hidden").blocks(), 2u);
  EXPECT_EQ(region("power_option").blocks(), 1u);
  EXPECT_EQ(region("messages").blocks(), 128u);
  EXPECT_EQ(region("channels").blocks(), 500u);
}

TEST(RegionCatalog, PolicyColumnsMarkTheGuardedRegions) {
  std::vector<std::string> unlock, records, calibration;
  for (auto table : {cps::RegionCatalog(), cps::AuxiliaryRegions()}) {
    for (const Region& r : table) {
      if (r.Policy.NeedsHiddenUnlock) unlock.push_back(r.ID);
      if (r.Policy.HoldsChannelRecords) records.push_back(r.ID);
      if (r.Policy.CalibrationGuard) calibration.push_back(r.ID);
    }
  }
  EXPECT_EQ(unlock, (std::vector<std::string>{"hidden", "power_option", "band_groups"}));
  EXPECT_EQ(records, (std::vector<std::string>{"vfo", "channels"}));
  EXPECT_EQ(calibration, (std::vector<std::string>{"calibration"}));
}

TEST(RegionCatalog, SendsRegionsToThePageUnderTheirKeys) {
  nlohmann::ordered_json json = region("power_option");
  EXPECT_EQ(json.dump(),
            R"({"id":"power_option","name":"功率选项标志","address":110592,"size":8,"category":"工程区域",)"
            R"("expert":true,"description":"板型扩展扇区前缀；首字节决定第三档功率是否开放。"})");
}

TEST(ReadRegion, ReadsTheRegionInBlocksOfAtMost128Bytes) {
  auto session = testing_support::openSimSession();
  Bytes image = testing_support::withoutCredentials(patternedImage());
  ASSERT_TRUE(session.sim->loadImage(image));
  struct Case {
    std::string id;
    unsigned reads;
  } cases[] = {{"hidden", 2}, {"power_option", 1}, {"messages", 128}, {"general", 3}};
  for (const Case& c : cases) {
    session.sim->resetStats();
    auto bytes = cps::ReadRegion(cps::Context::background(), *session.radio, region(c.id));
    ASSERT_TRUE(bytes) << bytes.error().text();
    EXPECT_EQ(*bytes, slice(image, region(c.id).Address, region(c.id).Size)) << c.id;
    EXPECT_EQ(session.sim->stats().reads, c.reads) << c.id;
  }
}

TEST(ReadRegion, NamesTheFailingBlockNotTheRegionStart) {
  // The image ends inside the fourth block of `scan`.
  auto radio = cps::Radio::OpenOffline(patternedImage(0x16000 + 3 * 128 + 10));
  auto bytes = cps::ReadRegion(cps::Context::background(), *radio, region("scan"));
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error().text(), "读取扫描列表 0x016180：内存读取 0x016180..0x0161FF 越界");
}

TEST(ReadRegion, KeepsTheCodeOfABlockLayerError) {
  auto session = testing_support::openSimSession({.PasswordValid = 1});
  auto bytes = cps::ReadRegion(cps::Context::background(), *session.radio, region("general"));
  ASSERT_FALSE(bytes);
  ASSERT_TRUE(bytes.error().is(cps::ErrorKind::Coded));
  EXPECT_EQ(bytes.error().find(cps::ErrorKind::Coded)->code(), "auth_required");
  EXPECT_EQ(bytes.error().text(), "读取通用设置 0x013000：设备已设置编程密码，请先在“安全与密码”页完成认证");
}

// A copy of a catalogue row moved elsewhere, as channel spans are made.
Region movedRegion(std::uint32_t address, std::uint32_t size) {
  Region moved = region("general");
  moved.Name = "测试区";
  moved.Address = address;
  moved.Size = size;
  return moved;
}

TEST(ReadRegion, RefusesRegionsOutsideTheWindowBeforeReading) {
  auto session = testing_support::openSimSession();
  for (const Region& bad : {movedRegion(0x1000, 0), movedRegion(0x1FEF80, 0x81)}) {
    auto bytes = cps::ReadRegion(cps::Context::background(), *session.radio, bad);
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error().text(), "区域 测试区 地址范围无效");
  }
  EXPECT_EQ(session.sim->stats().reads, 0u);
  EXPECT_TRUE(cps::ReadRegion(cps::Context::background(), *session.radio, movedRegion(0x1FEF80, 0x80)));
  EXPECT_EQ(session.sim->stats().reads, 1u);
}

TEST(ReadRegion, StopsWhenTheCallIsCancelled) {
  auto session = testing_support::openSimSession();
  auto ctx = cps::Context::background().withCancel();
  ctx.cancel();
  auto bytes = cps::ReadRegion(ctx, *session.radio, region("messages"));
  ASSERT_FALSE(bytes);
  EXPECT_TRUE(bytes.error().is(cps::ErrorKind::Cancelled));
  EXPECT_EQ(session.sim->stats().reads, 0u);
}

TEST(ReadAttributes, ReadsTheChannelAndVfoAttributesWithoutTheReservedTail) {
  Bytes image = patternedImage();
  auto radio = cps::Radio::OpenOffline(image);
  auto bytes = cps::ReadAttributes(cps::Context::background(), *radio);
  ASSERT_TRUE(bytes) << bytes.error().text();
  EXPECT_EQ(*bytes, slice(image, 0x11000, 1006));

  auto shortRadio = cps::Radio::OpenOffline(patternedImage(0x11000 + 1000));
  auto failed = cps::ReadAttributes(cps::Context::background(), *shortRadio);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "读取信道属性 0x011380：内存读取 0x011380..0x0113ED 越界");
}

TEST(AsciiField, KeepsThePrintableStartTrimmed) {
  auto field = [](std::string_view text) { return Bytes(text.begin(), text.end()); };
  struct Case {
    Bytes bytes;
    std::string text;
  } cases[] = {
      {field(std::string("8.01.49@ab\0\0", 12)), "8.01.49@ab"},
      {field(std::string("  AB \0CD", 8)), "AB"},
      {field("AB\x01" "CD"), "AB"},
      {field("\x01" "AB"), ""},
      {field("plain"), "plain"},
      {field("A\x80" "B"), "A"},
      {{}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(cps::asciiField(c.bytes), c.text);
}

class ReadRegions : public ::testing::Test {
 protected:
  cps::Result<cps::RegionData> read(const std::vector<std::string>& ids) {
    return cps::readRegions(cps::Context::background(), *radio, ids, "settings-read",
                            [this](const cps::Progress& p) { events.push_back(p); });
  }
  Bytes image = patternedImage();
  std::shared_ptr<cps::Radio> radio = cps::Radio::OpenOffline(image);
  std::vector<cps::Progress> events;
};

TEST_F(ReadRegions, AnswersUnderTheRequestedIdentifiersAndReportsEachRegion) {
  auto regions = read({"general", "lock_freq", "calibration"});
  ASSERT_TRUE(regions) << regions.error().text();
  EXPECT_EQ(regions->size(), 3u);
  EXPECT_EQ(regions->at("general"), slice(image, 0x13000, 296));
  EXPECT_EQ(regions->at("lock_freq"), slice(image, 0x1C000, 2176));
  EXPECT_EQ(regions->at("calibration"), slice(image, 0x20000, 4096));

  std::vector<std::string> reported;
  for (const auto& p : events) {
    EXPECT_EQ(p.Stage, "settings-read");
    EXPECT_EQ(p.Total, 3);
    reported.push_back(std::to_string(p.Done) + " " + p.Message);
  }
  EXPECT_EQ(reported, (std::vector<std::string>{"0 读取通用设置", "1 读取自定义频段组", "2 读取硬件校准",
                                                "3 配置区域读取完成"}));
}

TEST_F(ReadRegions, RefusesAnUnknownIdentifierAsUnknownRegion) {
  auto regions = read({"general", "nope\""});
  ASSERT_FALSE(regions);
  ASSERT_EQ(regions.error().kind(), cps::ErrorKind::Bridge);
  EXPECT_EQ(regions.error().code(), "unknown_region");
  EXPECT_EQ(regions.error().text(), "未知配置区域 \"nope\\\"\"");
  EXPECT_EQ(events.size(), 1u);
}

TEST_F(ReadRegions, ReadsARepeatedIdentifierTwiceAndKeepsOneEntry) {
  auto regions = read({"aprs", "aprs"});
  ASSERT_TRUE(regions);
  EXPECT_EQ(regions->size(), 1u);
  EXPECT_EQ(events.size(), 3u);
  EXPECT_EQ(events.back().Total, 2);
}

TEST_F(ReadRegions, PassesAReadFailureOn) {
  radio = cps::Radio::OpenOffline(patternedImage(0x10000));
  auto regions = read({"vfo"});
  ASSERT_FALSE(regions);
  EXPECT_EQ(regions.error().text(), "读取VFO 与频段窗口 0x010000：内存读取 0x010000..0x01007F 越界");
}

TEST(RegionDigestMap, DigestsEachRegionUnderItsIdentifier) {
  cps::RegionData regions{{"general", Bytes{1, 2, 3}}, {"lock_freq", Bytes{}}};
  auto digests = cps::regionDigestMap(regions);
  ASSERT_EQ(digests.size(), 2u);
  EXPECT_EQ(digests.at("general"), cps::digestBytes(Bytes{1, 2, 3}));
  EXPECT_EQ(digests.at("lock_freq"), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace
