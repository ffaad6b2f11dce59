/*
 * Checks how errors are built, wrapped, searched, joined and copied, and how system error numbers
 * become readable text. An error may hold a cause, and the searches by kind walk from the outer
 * error down that chain. Most cases therefore build a small chain and look at the text on top and
 * at what is found below it.
 */
#include "cps/core/error.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "cps/core/format.hpp"
#include "cps/core/system_error.hpp"

namespace {

using cps::Error;
using cps::ErrorKind;

TEST(Error, WrapKeepsTheCauseAndItsKind) {
  Error leaf = Error::coded("auth_required", "需要认证");
  // %w inserts the text of the wrapped error and keeps that error as the cause. The other verbs
  // format as in printf, so 0x%06X turns 0x1000 into 0x001000.
  Error middle = cps::errorf("读取%s 0x%06X：%w", "信道", 0x1000, leaf);
  Error top = cps::errorf("备份：%w", middle);

  EXPECT_EQ(top.text(), "备份：读取信道 0x001000：需要认证");
  EXPECT_EQ(top.kind(), ErrorKind::Plain);
  ASSERT_NE(top.cause(), nullptr);
  EXPECT_EQ(top.cause()->text(), middle.text());
  // The search goes down the chain: top and middle are Plain, so the Coded leaf two levels down is
  // the first match.
  const Error* found = top.find(ErrorKind::Coded);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->code(), "auth_required");
  EXPECT_EQ(found->text(), "需要认证");
  EXPECT_FALSE(top.is(ErrorKind::Deadline));
}

TEST(Error, FindReturnsTheTopMostOfAKind) {
  Error inner = Error::plain("内层");
  Error outer = Error::wrap("外层：内层", inner);
  // Comparing addresses proves that the search starts with the error itself, since the inner one
  // is Plain too.
  EXPECT_EQ(outer.find(ErrorKind::Plain), &outer);
  EXPECT_EQ(Error::deadline().find(ErrorKind::Deadline)->text(), "等待应答超时（i/o timeout）");
  EXPECT_EQ(Error::endOfStream().find(ErrorKind::Cancelled), nullptr);
}

TEST(Error, KindsAndTheirTexts) {
  struct Case {
    Error error;
    ErrorKind kind;
    std::string text;
  } cases[] = {
      {Error::dialogCancelled(), ErrorKind::DialogCancelled, "dialog canceled"},
      {Error::cancelled(), ErrorKind::Cancelled, "context canceled"},
      {Error::deadline(), ErrorKind::Deadline, "等待应答超时（i/o timeout）"},
      {Error::frame("帧尾错误"), ErrorKind::Frame, "帧尾错误"},
      {Error::endOfStream(), ErrorKind::EndOfStream, "EOF"},
      {Error::bridge("ConfirmationRequired", "confirmation_required", "请确认"), ErrorKind::Bridge, "请确认"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.kind(), c.kind) << c.text;
    EXPECT_EQ(c.error.text(), c.text);
  }
  Error bridge = Error::bridge("busy", "忙");
  EXPECT_EQ(bridge.name(), "CPS");
  EXPECT_EQ(bridge.code(), "busy");
  EXPECT_TRUE(Error::coded("partial_write", "写入中断", true).mayHaveModifiedDevice());
  EXPECT_FALSE(Error::coded("x", "y").mayHaveModifiedDevice());
  Error marked = bridge.withModifiedDevice();
  EXPECT_TRUE(marked.mayHaveModifiedDevice());
  EXPECT_EQ(marked.code(), "busy");
  EXPECT_EQ(marked.text(), "忙");
  EXPECT_FALSE(bridge.mayHaveModifiedDevice()) << "the copy is marked, not the error it was made from";
}

TEST(Error, JoinShowsBothTextsAndKeepsTheFirstKind) {
  Error joined = Error::join(Error::deadline(), Error::plain("关闭串口失败"));
  EXPECT_EQ(joined.text(), "等待应答超时（i/o timeout）\n关闭串口失败");
  // The joined error answers for the kind of its first part, so a caller that checks for a timeout
  // still finds it when closing failed as well.
  EXPECT_TRUE(joined.is(ErrorKind::Deadline));
}

TEST(Error, CopiesShareTheChain) {
  Error original = cps::errorf("外层：%w", Error::cancelled());
  Error copy = original;
  // Equal addresses mean that the copy points to the same cause object, not to a clone.
  EXPECT_EQ(copy.cause(), original.cause());
  EXPECT_TRUE(copy.is(ErrorKind::Cancelled));
}

// Users read a Chinese sentence; the system's own words stay in brackets for a search.
TEST(SystemError, CommonCausesReadAsChineseWithTheOriginal) {
  // Three outcomes are covered: a translation with the system's text in brackets, the system's
  // text alone (EDOM), and the bare number for 99999, which is no known errno.
  const std::vector<std::pair<int, std::string>> cases = {
      {ENOENT, "找不到该文件或设备（No such file or directory）"},
      {EACCES, "没有访问权限（Permission denied）"},
      {EBUSY, "设备正被其他程序占用（Device or resource busy）"},
      {ENOTTY, "该设备不是串口（Inappropriate ioctl for device）"},
      {EIO, "设备读写出错，数据线可能松动或已拔出（Input/output error）"},
      {ENXIO, "设备不存在或已拔出（No such device or address）"},
      {ETIMEDOUT, "等待超时（Connection timed out）"},
      {EDOM, "Numerical argument out of domain"},
      {99999, "errno 99999"},
  };
  for (const auto& [errnum, text] : cases) {
    SCOPED_TRACE(errnum);
    EXPECT_EQ(cps::systemErrorText(errnum), text);
    EXPECT_EQ(cps::systemError(errnum).text(), text);
  }
}

}  // namespace
