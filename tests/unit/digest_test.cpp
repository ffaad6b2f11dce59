/*
 * Pins the results of the digest, random token and Base64 helpers to fixed texts. The hash and
 * decoding cases compare with known values, the refusals with whole error messages, and the
 * encoder is checked both on fixed samples and by feeding its output back through the decoder. The
 * tests share no state.
 */
#include <gtest/gtest.h>

#include <string>

#include "cps/core/digest.hpp"
#include "text_bytes.hpp"

namespace {

using cps::Bytes;

using testing_support::bytesOf;

TEST(DigestBytes, IsLowerCaseHexSha256) {
  EXPECT_EQ(cps::digestBytes({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(cps::digestBytes(bytesOf("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(RandomToken, IsTwentyFourLowerCaseHexDigitsAndNeverRepeats) {
  std::string first = cps::randomToken();
  std::string second = cps::randomToken();
  for (const std::string& token : {first, second}) {
    EXPECT_EQ(token.size(), 24u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
  }
  // Two draws are enough to catch a generator that returns a constant; 24 hex digits hold 96 bits,
  // so a match by chance is out of practical reach.
  EXPECT_NE(first, second);
}

// TWE stands for 19, 22 and 4: the bits 010011 010110 000100 give the bytes 4D 61, "Ma", and two
// bits left over.
TEST(DecodeBase64, AcceptsPaddedAndUnpaddedStandardText) {
  struct Case {
    std::string text;
    std::string bytes;
  } cases[] = {
      {"", ""},         {"TWFu", "Man"},       {"TWE=", "Ma"},     {"TQ==", "M"},
      {"TWE", "Ma"},    {"TQ", "M"},           {"TWFuTQ", "ManM"}, {"+/+/", "\xfb\xff\xbf"},
      {"AAECAw==", std::string("\0\1\2\3", 4)},
  };
  for (const Case& c : cases) {
    auto got = cps::decodeBase64("数据", c.text);
    ASSERT_TRUE(got) << c.text << ": " << got.error().text();
    EXPECT_EQ(*got, bytesOf(c.bytes)) << c.text;
  }
}

// The number in the message is the offset where decoding stops. In TQ= it is 3, the end of the
// text, where the second pad is missing; in TQ=== it is 4, the first pad too many.
TEST(DecodeBase64, RefusesAnythingElseWithThePaddedDecodersError) {
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"T", "图片 Base64 解码失败：illegal base64 data at input byte 1"},
      {"TQ=", "图片 Base64 解码失败：illegal base64 data at input byte 3"},
      {"TQ===", "图片 Base64 解码失败：illegal base64 data at input byte 4"},
      {"TQ==TQ==", "图片 Base64 解码失败：illegal base64 data at input byte 4"},
      {"T@==", "图片 Base64 解码失败：illegal base64 data at input byte 1"},
      {"TWFu\n", "图片 Base64 解码失败：illegal base64 data at input byte 4"},
      {"TW-_", "图片 Base64 解码失败：illegal base64 data at input byte 2"},
      {"=", "图片 Base64 解码失败：illegal base64 data at input byte 0"},
  };
  for (const Case& c : cases) {
    auto got = cps::decodeBase64("图片", c.text);
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error().text(), c.error) << c.text;
  }
}

TEST(EncodeBase64, IsPaddedAndDecodesBackForEveryTailLength) {
  EXPECT_EQ(cps::encodeBase64(bytesOf("Man")), "TWFu");
  EXPECT_EQ(cps::encodeBase64(bytesOf("M")), "TQ==");
  Bytes data;
  for (int length = 0; length < 10; ++length) {
    std::string text = cps::encodeBase64(data);
    EXPECT_EQ(text.size() % 4, 0u);
    auto back = cps::decodeBase64("数据", text);
    ASSERT_TRUE(back) << text;
    EXPECT_EQ(*back, data);
    // Growing by one byte a round covers lengths 0 to 9, so each remainder modulo 3 comes up at
    // least three times.
    data.push_back(static_cast<std::uint8_t>(0xF0 + length));
  }
}

}  // namespace
