/*
 * Checks the iconv converter between UTF-8, GBK and GB18030: exact results, refusal of malformed
 * input or input without a counterpart, and refusal of an unknown character set. The tables are
 * walked row by row with a codec opened for each, and a row whose conversion table the system
 * lacks is passed over while the others still run.
 */
#include "cps/text/iconv_codec.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// Windows under Wine has no GB18030 table; every other system the program runs on has.
bool systemLacksTable(const cps::Result<cps::IconvCodec>& codec) {
  // Compares just the end of the message, so an open that fails for another reason is not excused
  // and still fails the test.
  return !codec && codec.error().text().ends_with(": 系统没有该字符集的转换表");
}

// Uses EXPECT and returns an empty string on failure, because the ASSERT macros work only in
// functions returning void.
std::string converted(const std::string& to, const std::string& from, std::string_view input) {
  auto codec = cps::IconvCodec::open(to, from);
  EXPECT_TRUE(codec) << from << " -> " << to << ": " << codec.error().text();
  if (!codec) return {};
  auto out = codec->convert(input);
  EXPECT_TRUE(out) << out.error().text();
  return out ? *out : std::string();
}

TEST(IconvCodec, ConvertsExactlyBetweenUtf8GbkAndGb18030) {
  struct Case {
    std::string to, from, input, output;
  } cases[] = {
      {"GB18030", "UTF-8", "名称,中继台", "\xc3\xfb\xb3\xc6,\xd6\xd0\xbc\xcc\xcc\xa8"},
      {"UTF-8", "GB18030", "\xc3\xfb\xb3\xc6,\xd6\xd0\xbc\xcc\xcc\xa8", "名称,中继台"},
      // Outside GBK: four bytes in GB18030.
      {"GB18030", "UTF-8", "😀", "\x94\x39\xfc\x36"},
      {"UTF-8", "GB18030", "\x94\x39\xfc\x36", "😀"},
      {"UTF-8", "GBK", "\xe6\x8b" "A1", "鎷A1"},
      {"GBK", "UTF-8", "鎷A1", "\xe6\x8b" "A1"},
      {"GBK", "UTF-8", "", ""},
  };
  bool lacking = false;
  for (const Case& c : cases) {
    if (systemLacksTable(cps::IconvCodec::open(c.to, c.from))) {
      lacking = true;
      continue;
    }
    EXPECT_EQ(converted(c.to, c.from, c.input), c.output) << c.from << " -> " << c.to;
  }
  // Comes after the loop because GTEST_SKIP leaves the test at once. A mismatch already recorded
  // still makes the test fail rather than skip.
  if (lacking) GTEST_SKIP() << "the system has no GB18030 table; its cases were left out";
}

TEST(IconvCodec, RefusesWhatHasNoExactCounterpartOrIsInvalid) {
  struct Case {
    std::string to, from, input;
  } cases[] = {
      {"GBK", "UTF-8", "😀"},           // no GBK code
      {"UTF-8", "GBK", "\xaa\xa1"},      // a user-defined code: no character
      {"GBK", "UTF-8", "\uE000"},        // a private character: no GBK code
      {"UTF-8", "GB18030", "\x81\x30"},  // a four-byte sequence cut short
      {"UTF-8", "GB18030", "A\xff"},     // no lead byte
      {"GB18030", "UTF-8", "\xc3\x28"},  // not UTF-8
  };
  bool lacking = false;
  for (const Case& c : cases) {
    auto codec = cps::IconvCodec::open(c.to, c.from);
    if (systemLacksTable(codec)) {
      lacking = true;
      continue;
    }
    // Stops before the dereference below, and keeps a failed open from passing as a refused
    // conversion.
    ASSERT_TRUE(codec) << codec.error().text();
    EXPECT_FALSE(codec->convert(c.input)) << c.from << " -> " << c.to << ": " << c.input;
  }
  if (lacking) GTEST_SKIP() << "the system has no GB18030 table; its cases were left out";
}

TEST(IconvCodec, RefusesToOpenAnUnknownCharacterSet) {
  EXPECT_FALSE(cps::IconvCodec::open("UTF-8", "NO-SUCH-CHARSET"));
}

}  // namespace
