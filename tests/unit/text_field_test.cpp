#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cps/channels/channel_codec.hpp"
#include "cps/text/text_field.hpp"

namespace {

using cps::Bytes;

TEST(DecodeVisibleText, FollowsTheFieldRulesOfEachEncoding) {
  struct Case {
    Bytes field;
    std::string encoding;
    std::string text;
  } cases[] = {
      {Bytes(16, 0xFF), "gb2312", ""},
      {Bytes(16, 0xFF), "ascii", ""},
      {Bytes(8, 0x00), "gb2312", ""},
      {{0x41, 0x7F, 0x42}, "ascii", "A?B"},
      {{0x20, 0x41, 0x42, 0x20, 0x00, 0x43}, "ascii", "AB"},
      {{0x41, 0xD6, 0xD0, 0x42}, "ascii", "A??B"},
      {{0x41, 0x00, 0x42}, "gb2312", "A"},
      {{0x41, 0xFF, 0x42}, "gb2312", "A"},
      {{0xD6, 0xD0, 0xCE, 0xC4, 0x00, 0x00}, "gb2312", "中文"},
      {{0xD6, 0xD0, 0xCE, 0xC4}, "", "中文"},
      {{0xD6, 0xD0, 0xCE, 0xC4}, "gbk", "中文"},
      {{0x41, 0xD6}, "gb2312", "A?"},
      {{0x41, 0xD6, 0x00, 0xD0}, "gb2312", "A?"},
      {{0xD6, 0x30}, "gb2312", "?0"},
      {{0x80, 0x41}, "gb2312", "?A"},
      {{0x41, 0x09, 0x42}, "gb2312", "A?B"},
      {{0xA1, 0xA1, 0xD6, 0xD0, 0x20}, "gb2312", "中"},
      // A well-formed pair that GBK does not define: the bytes are shown as they are,
      // invalid UTF-8 as "?".
      {{0x41, 0x81, 0x7F}, "gb2312", "A?\x7F"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cps::DecodeVisibleText(c.field, c.encoding), c.text) << c.encoding << " " << testing::PrintToString(c.field);
  }
}

TEST(EncodeVisibleText, PadsWithZeroBytesToTheFieldLength) {
  struct Case {
    std::string text;
    int length;
    std::string encoding;
    Bytes field;
  } cases[] = {
      {"ABCDEFGH", 8, "ascii", {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}},
      {"AB", 4, "ascii", {'A', 'B', 0, 0}},
      {"", 3, "ascii", {0, 0, 0}},
      {"", 0, "gb2312", {}},
      {"中文", 6, "gb2312", {0xD6, 0xD0, 0xCE, 0xC4, 0, 0}},
      {"A中", 3, "", {0x41, 0xD6, 0xD0}},
      {"~\x7F", 2, "gb2312", {0x7E, 0x7F}},
  };
  for (const Case& c : cases) {
    auto got = cps::EncodeVisibleText(c.text, c.length, c.encoding);
    ASSERT_TRUE(got) << c.text << ": " << got.error().text();
    EXPECT_EQ(*got, c.field) << c.text;
  }
}

TEST(EncodeVisibleText, RefusesWhatTheFieldCannotHold) {
  struct Case {
    std::string text;
    int length;
    std::string encoding;
    std::string error;
  } cases[] = {
      {"ABCDEFGHI", 8, "ascii", "文本需要 9 B，超过字段长度 8 B"},
      // A character is never cut in half to fit.
      {"中文", 3, "gb2312", "文本需要 4 B，超过字段长度 3 B"},
      {"中", 4, "ascii", "字符 '中' 不能编码为 ASCII"},
      {"A\x7F", 4, "ascii", "字符 '\\x7f' 不能编码为 ASCII"},
      {"a\tb", 8, "ascii", "文本不能包含控制字符或 NUL：\"a\\tb\""},
      {std::string("a\0b", 3), 8, "gb2312", "文本不能包含控制字符或 NUL：\"a\\x00b\""},
      {"呼叫😀", 16, "gb2312", "字符 '😀' 不能编码为 GB2312/GBK"},
      {"A", 4097, "ascii", "文本分配长度无效"},
      {"A", -1, "gb2312", "文本分配长度无效"},
  };
  for (const Case& c : cases) {
    auto got = cps::EncodeVisibleText(c.text, c.length, c.encoding);
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error().text(), c.error) << c.text;
  }
}

TEST(VisibleText, GbkTextSurvivesARoundTrip) {
  for (std::string text : {"中文名称", "ABC 123", "频段组", "ＡＢ全角", "短消息：你好！"}) {
    auto field = cps::EncodeVisibleText(text, 16, "gb2312");
    ASSERT_TRUE(field) << text << ": " << field.error().text();
    EXPECT_EQ(field->size(), 16u);
    EXPECT_EQ(cps::DecodeVisibleText(*field, "gb2312"), text);
  }
}

// Without a free file descriptor the C library cannot load its GBK converter. Every
// field names the converter as the cause and never blames the text. Exits 0 when so.
[[noreturn]] void encodeWithoutFileDescriptors() {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = 64;
  setrlimit(RLIMIT_NOFILE, &limit);
  std::vector<int> taken;
  for (int fd; (fd = open("/dev/null", O_RDONLY)) >= 0;) taken.push_back(fd);
  std::vector<cps::Result<cps::Bytes>> results{cps::EncodeName("中"), cps::EncodeVisibleText("中", 4, "gb2312")};
  for (int fd : taken) close(fd);

  int faults = 0;
  for (const auto& result : results) {
    if (result || !result.error().text().starts_with("无法使用 GBK 编码转换：iconv UTF-8 -> GBK: ")) {
      std::fprintf(stderr, "%s\n", result ? "encoded" : result.error().text().c_str());
      ++faults;
    }
  }
  _exit(faults);
}

TEST(GbkFieldDeathTest, AMissingConverterIsNotBlamedOnTheText) {
#if defined(__SANITIZE_ADDRESS__)
  // UndefinedBehaviorSanitizer's type check opens a pipe; with no descriptor left it
  // reports every virtual call as one on a bad object.
  GTEST_SKIP() << "needs file descriptors the sanitizer's runtime takes";
#endif
  // A fresh process, in which no GBK converter was opened yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(encodeWithoutFileDescriptors(), testing::ExitedWithCode(0), "");
}

}  // namespace
