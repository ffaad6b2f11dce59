/*
 * Checks the codec for contact lists, which are arrays of 24-byte entries holding a 16-byte name
 * and then an 8-byte code, and the table that maps a kind to its region and label. Decoding runs
 * on regions built by hand at fixed offsets, and patching runs on an erased region, so stray
 * writes show up as bytes other than 0xFF. Failures are compared by their full text, which makes
 * the messages part of the contract.
 */
#include "cps/channels/contacts.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using ::testing::Each;

// 384 bytes are 16 entries of 24, the most a region may hold.
const cps::Bytes kErased(384, 0xFF);

TEST(Contacts, KindsAreExactAndCaseSensitive) {
  ASSERT_NE(cps::LookupContactKind("dtmf"), nullptr);
  EXPECT_EQ(cps::LookupContactKind("dtmf")->RegionID, "dtmf_contacts");
  EXPECT_EQ(cps::LookupContactKind("dtmf")->Label, "DTMF 联系人");
  EXPECT_EQ(cps::LookupContactKind("five_tone")->RegionID, "five_contacts");
  EXPECT_EQ(cps::LookupContactKind("five_tone")->Label, "五音联系人");
  for (const char* other : {"DTMF", "five", "five-tone", ""}) EXPECT_EQ(cps::LookupContactKind(other), nullptr) << other;
}

TEST(Contacts, DecodeNamesAndCodes) {
  cps::Bytes region = kErased;
  // The literal is split before 1234 because \0 followed by 12 would be read as the octal escape
  // \012. The explicit length of 24 keeps the embedded zeros.
  std::string entry("\xC0\xEE\xCB\xC4\0\0\0\0\0\0\0\0\0\0\0\0" "1234\0\0\0\0", 24);  // 李四
  std::copy(entry.begin(), entry.end(), region.begin() + 24);

  auto contacts = cps::DecodeContacts(region);
  ASSERT_TRUE(contacts) << contacts.error().text();
  ASSERT_EQ(contacts->size(), 16u);
  EXPECT_EQ((*contacts)[0].Name, "");
  EXPECT_EQ((*contacts)[0].Code, "");
  EXPECT_EQ((*contacts)[1].Index, 1);
  EXPECT_EQ((*contacts)[1].Name, "李四");
  EXPECT_EQ((*contacts)[1].Code, "1234");

  EXPECT_EQ(cps::DecodeContacts(cps::Bytes(48, 0))->size(), 2u);
  // 25 is not a multiple of 24, and 408 is 17 entries, one too many.
  for (std::size_t bytes : {25u, 408u}) {
    EXPECT_EQ(cps::DecodeContacts(cps::Bytes(bytes, 0)).error().text(), "联系人区域长度必须为 24 B 的整倍数且最多 16 条")
        << bytes;
  }
}

TEST(Contacts, PatchStoresOneEntryPaddedWithZeros) {
  // Entry 15 starts at 15 * 24 = 360, so its code begins at 376 and ends with the region.
  auto patched = cps::PatchContact(kErased, 15, "张三", "");
  ASSERT_TRUE(patched) << patched.error().text();
  EXPECT_EQ(std::string(patched->begin() + 360, patched->begin() + 364), "\xD5\xC5\xC8\xFD");
  EXPECT_THAT(std::vector(patched->begin() + 364, patched->end()), Each(0x00)) << "an empty code is eight zero bytes";
  EXPECT_THAT(std::vector(patched->begin(), patched->begin() + 360), Each(0xFF));

  auto digits = cps::PatchContact(kErased, 0, "A", "12345678");
  ASSERT_TRUE(digits);
  EXPECT_EQ(std::string(digits->begin() + 16, digits->begin() + 24), "12345678");
  EXPECT_EQ((*cps::DecodeContacts(*digits))[0].Code, "12345678");
}

TEST(Contacts, PatchRefusalsInTheirOrder) {
  struct Case {
    const char* name;
    std::int64_t index;
    std::string contactName;
    std::string code;
    const char* message;
  };
  const Case cases[] = {
      {"index 16", 16, "", "1", "联系人索引超出区域"},
      {"negative index", -1, "", "1", "联系人索引超出区域"},
      {"nine digits", 0, "", "123456789", "联系人代码最多 8 位数字"},
      {"a letter", 0, "", "12A", "联系人代码只能包含数字 0..9"},
      {"a space", 0, "", "1 2", "联系人代码只能包含数字 0..9"},
      {"name too long", 0, "ABCDEFGHIJKLMNOPQ", "1", "联系人名称：文本需要 17 B，超过字段长度 16 B"},
      {"control character in the name", 0, "A\tB", "1", "联系人名称：文本不能包含控制字符或 NUL：\"A\\tB\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto patched = cps::PatchContact(kErased, c.index, c.contactName, c.code);
    ASSERT_FALSE(patched);
    EXPECT_EQ(patched.error().text(), c.message);
  }
}

}  // namespace
