#include "cps/core/format.hpp"

#include "cps/core/le_view.hpp"

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace {

using cps::Error;
using cps::formatMessage;
using cps::Rune;

struct Case {
  std::string got;
  std::string want;
};

// Each case is formatted where it is written, so a failure names its line.
void expectAll(const std::vector<Case>& cases) {
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
}

TEST(FormatMessage, TextVerbs) {
  expectAll({
      {formatMessage("%s", "abc"), "abc"},
      {formatMessage("[%5s]", "abc"), "[  abc]"},
      {formatMessage("[%-5s]", "abc"), "[abc  ]"},
      {formatMessage("[%4s]", "中文"), "[  中文]"},
      {formatMessage("%.2s", "中文字"), "中文"},
      {formatMessage("%v", std::string("x y")), "x y"},
      {formatMessage("%s", std::string_view("视图")), "视图"},
      {formatMessage("%c", 'A'), "A"},
      {formatMessage("%x", "hi"), "6869"},
      {formatMessage("%X", std::string("\xAB\x01")), "AB01"},
      {formatMessage("100%%"), "100%"},
  });
}

TEST(FormatMessage, Integers) {
  expectAll({
      {formatMessage("%d", 42), "42"},
      {formatMessage("%d", -42), "-42"},
      {formatMessage("[%5d]", 42), "[   42]"},
      {formatMessage("[%-5d]", 42), "[42   ]"},
      {formatMessage("%05d", -42), "-0042"},
      {formatMessage("%+d", 5), "+5"},
      {formatMessage("%03d", 7), "007"},
      {formatMessage("CH%03d", 999), "CH999"},
      {formatMessage("%03d", 1234), "1234"},
      {formatMessage("%d", std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {formatMessage("%d", std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
      {formatMessage("%d", std::uint8_t{200}), "200"},
      {formatMessage("%v", 12), "12"},
      {formatMessage("%x", 255), "ff"},
      {formatMessage("%X", 255), "FF"},
      {formatMessage("%#x", 255), "0xff"},
      {formatMessage("%x", -31), "-1f"},
      {formatMessage("%06X", 0x1000), "001000"},
      {formatMessage("0x%06X", 0x1FEFFFu), "0x1FEFFF"},
      {formatMessage("%06X", 0x12345678), "12345678"},
      {formatMessage("%08X", 0xDEADBEEFu), "DEADBEEF"},
      {formatMessage("%02X", 5), "05"},
      {formatMessage("%04X", 0xAB), "00AB"},
      {formatMessage("%.4x", 0xA), "000a"},
      {formatMessage("%o", 8), "10"},
      {formatMessage("%#o", 8), "010"},
      {formatMessage("%03o", 23), "027"},
      {formatMessage("%o", 0), "0"},
  });
}

TEST(FormatMessage, CharactersAndQuoting) {
  expectAll({
      {formatMessage("%c", Rune{U'中'}), "中"},
      {formatMessage("%c", 65), "A"},
      {formatMessage("%c / VFO", Rune{'A'}), "A / VFO"},
      {formatMessage("%q", Rune{U'中'}), "'中'"},
      {formatMessage("%q", Rune{'\''}), "'\\''"},
      {formatMessage("%q", Rune{'"'}), "'\"'"},
      {formatMessage("%q", Rune{'\n'}), "'\\n'"},
      {formatMessage("%q", 65), "'A'"},
      {formatMessage("%d", Rune{'A'}), "65"},
      {formatMessage("%q", "中文"), "\"中文\""},
      {formatMessage("%q", "a\"b\\c"), "\"a\\\"b\\\\c\""},
      {formatMessage("%q", "tab\there\n"), "\"tab\\there\\n\""},
      {formatMessage("%q", "\x01"), "\"\\x01\""},
      {formatMessage("%q", "\xff"), "\"\\xff\""},
      {formatMessage("%q", "\u200b"), "\"\\u200b\""},
      {formatMessage("%q", "\U0001F600"), "\"\U0001F600\""},
      {formatMessage("%q", ""), "\"\""},
  });
}

TEST(FormatMessage, BooleansAndFloats) {
  expectAll({
      {formatMessage("%t", true), "true"},
      {formatMessage("windows10=%t", false), "windows10=false"},
      {formatMessage("%v", true), "true"},
      {formatMessage("%.0f", 90.0), "90"},
      {formatMessage("%.0f", 2.5), "2"},
      {formatMessage("%.0f", 3.5), "4"},
      {formatMessage("%.0f", -0.4), "-0"},
      {formatMessage("%.1f", 88.5), "88.5"},
      {formatMessage("%.1f", 885 / 10.0), "88.5"},
      {formatMessage("%.2f", 3.14159), "3.14"},
      {formatMessage("[%8.2f]", 3.14159), "[    3.14]"},
      {formatMessage("[%-8.2f]", 3.14159), "[3.14    ]"},
      {formatMessage("%08.2f", -3.14159), "-0003.14"},
      {formatMessage("%+.1f", 2.0), "+2.0"},
      {formatMessage("% .1f", 2.0), " 2.0"},
      {formatMessage("%f", 1.5), "1.500000"},
      {formatMessage("%.0f", 1), "1"},
      {formatMessage("%v", 1.5), "1.5"},
      {formatMessage("%v", 100000.0), "100000"},
      {formatMessage("%v", 1000000.0), "1e+06"},
      {formatMessage("%v", 1234567.0), "1.234567e+06"},
      {formatMessage("%v", 0.0001), "0.0001"},
      {formatMessage("%v", 0.00001), "1e-05"},
      {formatMessage("%v", 0.1 + 0.2), "0.30000000000000004"},
      {formatMessage("%v", -0.0), "-0"},
      {formatMessage("%v", std::numeric_limits<double>::infinity()), "+Inf"},
      {formatMessage("%.2f", -std::numeric_limits<double>::infinity()), "-Inf"},
      {formatMessage("%v", std::numeric_limits<double>::quiet_NaN()), "NaN"},
  });
}

TEST(FormatMessage, ErrorsAndBytes) {
  Error cause = Error::plain("超时");
  expectAll({
      {formatMessage("读取%s 0x%06X：%w", "信道", 0x1000, cause), "读取信道 0x001000：超时"},
      {formatMessage("%v", cause), "超时"},
      {formatMessage("%s", cause), "超时"},
      {formatMessage("%q", cause), "\"超时\""},
      {formatMessage("%T", cause), "error"},
      {formatMessage("%x", cps::Bytes{0x01, 0xAB}), "01ab"},
      {formatMessage("%X", cps::Bytes{0x01, 0xAB}), "01AB"},
      {formatMessage("%v", cps::Bytes{1, 2, 3}), "[1 2 3]"},
      {formatMessage("%s", cps::Bytes{'o', 'k'}), "ok"},
  });
}

// A format that is not a literal is not checked while compiling; its faults show in
// the output, as Go prints them.
constexpr std::string_view unchecked(std::string_view format) { return format; }

TEST(FormatMessage, MissingExtraAndBadVerbs) {
  expectAll({
      {formatMessage(unchecked("%d and %s"), 1), "1 and %!s(MISSING)"},
      {formatMessage(unchecked("%d"), 1, 2), "1%!(EXTRA int=2)"},
      {formatMessage(unchecked("plain"), "a", true), "plain%!(EXTRA string=a, bool=true)"},
      {formatMessage(unchecked("%t"), 1), "%!t(int=1)"},
      {formatMessage(unchecked("%d"), true), "%!d(bool=true)"},
      {formatMessage(unchecked("%d"), "x"), "%!d(string=x)"},
      {formatMessage(unchecked("%z"), 3), "%!z(int=3)"},
      {formatMessage(unchecked("end %")), "end %!(NOVERB)"},
      {formatMessage(unchecked("%f"), cps::Bytes{1}), "%!f([]uint8=[1])"},
  });
}

// A float has no integer form: out of range or not a number, casting it would be
// undefined, so %d answers as for any verb that does not fit.
TEST(FormatMessage, IntegerVerbOfAFloatIsAMismatch) {
  expectAll({
      {formatMessage(unchecked("%d"), 2.5), "%!d(float64=2.5)"},
      {formatMessage(unchecked("%d"), 1e300), "%!d(float64=1e+300)"},
      {formatMessage(unchecked("%d"), -std::numeric_limits<double>::infinity()), "%!d(float64=-Inf)"},
      {formatMessage(unchecked("%d"), std::numeric_limits<double>::quiet_NaN()), "%!d(float64=NaN)"},
      {formatMessage(unchecked("%5d"), 2.0f), "%!d(float64=2)"},
  });
}

// The compile-time check and the output agree on every verb and argument kind.
TEST(FormatCheck, AcceptsExactlyWhatPrintsWithoutAMark) {
  const std::vector<cps::FormatArg> samples{std::int64_t{-5}, std::uint64_t{5}, 1.5,  true,
                                            "text",           Rune{U'中'},      Error::plain("e"),
                                            cps::Bytes{1, 2}};
  for (const cps::FormatArg& sample : samples) {
    for (char verb : std::string_view("bcdeEfFgGoqstTvwxXz")) {
      const std::string format = std::string("%") + verb;
      const std::string got = cps::formatMessageList(format, {sample});
      EXPECT_EQ(cps::verbFits(verb, sample.kind()), !got.starts_with("%!"))
          << format << " of kind " << static_cast<int>(sample.kind()) << " gave " << got;
    }
  }
}

TEST(FormatCheck, FindsWhatTheOutputWouldMark) {
  using cps::ArgKind;
  using cps::FormatProblem;
  struct Check {
    std::string_view format;
    std::vector<ArgKind> kinds;
    FormatProblem problem;
  };
  const std::vector<Check> checks{
      {"读取 0x%06X：%w", {ArgKind::Unsigned, ArgKind::Error}, FormatProblem::None},
      {"100%% %-8.2f|%+05d", {ArgKind::Float, ArgKind::Signed}, FormatProblem::None},
      {"%q %c", {ArgKind::Rune, ArgKind::Rune}, FormatProblem::None},
      {"%d", {ArgKind::Float}, FormatProblem::VerbDoesNotFit},
      {"%s", {ArgKind::Bool, ArgKind::Bool}, FormatProblem::ExtraArgument},
      {"%s %t", {ArgKind::Text}, FormatProblem::MissingArgument},
      {"%d %s", {ArgKind::Signed, ArgKind::Signed}, FormatProblem::None},
      {"%t", {ArgKind::Text}, FormatProblem::VerbDoesNotFit},
      {"50%", {}, FormatProblem::NoVerb},
      {"%.3", {ArgKind::Float}, FormatProblem::NoVerb},
      {"plain", {ArgKind::Text}, FormatProblem::ExtraArgument},
  };
  for (const Check& c : checks) EXPECT_EQ(cps::checkFormat(c.format, c.kinds), c.problem) << c.format;
}

TEST(FormatCheck, KindsFollowTheArgumentTypes) {
  using cps::ArgKind;
  static_assert(cps::argKindOf<int>() == ArgKind::Signed);
  static_assert(cps::argKindOf<std::size_t>() == ArgKind::Unsigned);
  static_assert(cps::argKindOf<std::uint8_t>() == ArgKind::Unsigned);
  static_assert(cps::argKindOf<char>() == ArgKind::Rune);
  static_assert(cps::argKindOf<float>() == ArgKind::Float);
  static_assert(cps::argKindOf<bool>() == ArgKind::Bool);
  static_assert(cps::argKindOf<char[4]>() == ArgKind::Text);
  static_assert(cps::argKindOf<const char*>() == ArgKind::Text);
  static_assert(cps::argKindOf<std::string>() == ArgKind::Text);
  static_assert(cps::argKindOf<cps::Bytes>() == ArgKind::Bytes);
  static_assert(cps::argKindOf<std::span<const std::uint8_t>>() == ArgKind::Bytes);
  static_assert(cps::argKindOf<Error>() == ArgKind::Error);
  static_assert(!cps::argKindOf<std::vector<int>>());
  EXPECT_EQ(cps::FormatArg('x').kind(), ArgKind::Rune);
  EXPECT_EQ(cps::FormatArg(std::uint8_t{7}).kind(), ArgKind::Unsigned);
}

TEST(Errorf, WrapsTheFirstErrorArgument) {
  Error inner = Error::deadline();
  Error outer = cps::errorf("读取%s：%w", "校准", inner);
  EXPECT_EQ(outer.text(), "读取校准：等待应答超时（i/o timeout）");
  ASSERT_NE(outer.cause(), nullptr);
  EXPECT_TRUE(outer.is(cps::ErrorKind::Deadline));

  Error plain = cps::errorf("数值 %d 小于下限 %.0f", 0, 1.0);
  EXPECT_EQ(plain.text(), "数值 0 小于下限 1");
  EXPECT_EQ(plain.cause(), nullptr);
  EXPECT_EQ(plain.kind(), cps::ErrorKind::Plain);
}

}  // namespace
