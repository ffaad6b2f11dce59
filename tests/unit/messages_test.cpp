#include "cps/channels/messages.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cps/core/le_view.hpp"

namespace {

using ::testing::Each;
using Json = nlohmann::ordered_json;

// Every message active with its own index, texts empty, other bytes 0xA5.
cps::Bytes activeRegion() {
  cps::Bytes region(cps::kMessagesRegionBytes, 0xA5);
  cps::LeView view(region);
  for (std::uint32_t i = 0; i < 64; ++i) {
    view.setU32(i * 256, i);
    view.fill(i * 256 + 24, 48, 0x00);
  }
  return region;
}

TEST(MessagesDecode, IndexWordsGiveActiveValidAndVisibility) {
  cps::Bytes region = activeRegion();
  cps::LeView view(region);
  view.setU32(2 * 256, 0xFFFFFFFF);

  auto messages = cps::DecodeMessages(region);
  ASSERT_TRUE(messages) << messages.error().text();
  ASSERT_EQ(messages->size(), 64u);
  struct Expected {
    bool active;
    bool valid;
    bool visible;
    std::uint32_t raw;
  };
  const Expected expected[] = {{true, true, true, 0}, {true, true, true, 1}, {false, false, false, 0xFFFFFFFF},
                               {true, true, false, 3}};
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ((*messages)[i].Active, expected[i].active);
    EXPECT_EQ((*messages)[i].Valid, expected[i].valid);
    EXPECT_EQ((*messages)[i].CPSVisible, expected[i].visible);
    EXPECT_EQ((*messages)[i].IndexRaw, expected[i].raw);
  }
  EXPECT_FALSE(messages->back().CPSVisible) << "visibility does not come back after an invalid word";

  view.setU32(2 * 256, 5);
  messages = cps::DecodeMessages(region);
  EXPECT_FALSE((*messages)[2].Active) << "a valid word naming another message";
  EXPECT_TRUE((*messages)[2].Valid);
  EXPECT_TRUE(messages->back().CPSVisible);
}

TEST(MessagesDecode, TextsKeepInnerZerosAndEscapeWhatIsNotUtf8) {
  struct Case {
    const char* name;
    std::string field;
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"zeros around", std::string("\0AB\0", 4), "AB", true},
      {"zero inside", std::string("A\0B", 3), std::string("A\0B", 3), true},
      {"GB2312 bytes", "\xB0\xA1", "\\xb0\\xa1", false},
      {"UTF-8 bytes", "\xE4\xB8\xAD", "中", true},
      {"empty", "", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cps::Bytes region = activeRegion();
    std::copy(c.field.begin(), c.field.end(), region.begin() + 256 + 24);
    auto messages = cps::DecodeMessages(region);
    ASSERT_TRUE(messages);
    EXPECT_EQ((*messages)[1].Text, c.text);
    EXPECT_EQ((*messages)[1].TextEncodingValid, c.valid);
    EXPECT_NO_THROW(Json((*messages)[1]).dump());
  }
  EXPECT_EQ(cps::DecodeMessages(cps::Bytes(16383, 0)).error().text(), "预置短信区域长度应为 16384 B");
}

TEST(MessagesPatch, InactiveMessageKeepsItsOtherBytes) {
  const cps::Bytes region = activeRegion();
  auto patched = cps::PatchMessage(region, 5, false, "CQ CQ");
  ASSERT_TRUE(patched) << patched.error().text();
  const std::size_t start = 5 * 256;
  EXPECT_EQ(std::vector(patched->begin() + start, patched->begin() + start + 4), (cps::Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_THAT(std::vector(patched->begin() + start + 4, patched->begin() + start + 24), Each(0xA5));
  EXPECT_EQ(std::string(patched->begin() + start + 24, patched->begin() + start + 29), "CQ CQ");
  EXPECT_THAT(std::vector(patched->begin() + start + 29, patched->begin() + start + 72), Each(0x00));
  EXPECT_THAT(std::vector(patched->begin() + start + 72, patched->begin() + start + 256), Each(0xA5));
  std::size_t differing = 0;
  for (std::size_t i = 0; i < region.size(); ++i) differing += (*patched)[i] != region[i] ? 1 : 0;
  EXPECT_EQ(differing, 4u + 5u);

  auto active = cps::PatchMessage(*patched, 5, true, "");
  ASSERT_TRUE(active);
  EXPECT_EQ(cps::ConstLeView(*active).u32(start), 5u);
  EXPECT_EQ((*cps::DecodeMessages(*active))[5].Text, "");
}

TEST(MessagesPatch, Refusals) {
  struct Case {
    const char* name;
    std::size_t regionBytes;
    std::int64_t index;
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      {"index 64", 16384, 64, "", "短信索引必须在 0..63"},
      {"index before length", 100, -1, "", "短信索引必须在 0..63"},
      {"short region", 16383, 0, "", "预置短信区域长度应为 16384 B"},
      {"Chinese text", 16384, 0, "中", "短信文本：字符 '中' 不能编码为 ASCII"},
      {"49 characters", 16384, 0, std::string(49, 'A'), "短信文本：文本需要 49 B，超过字段长度 48 B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto patched = cps::PatchMessage(cps::Bytes(c.regionBytes, 0xFF), c.index, true, c.text);
    ASSERT_FALSE(patched);
    EXPECT_EQ(patched.error().text(), c.message);
  }
}

}  // namespace
