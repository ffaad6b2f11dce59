/*
 * Checks how ui::bridgeError turns an internal error into the one the page gets. A table of bare
 * and wrapped errors is converted one by one and compared by kind, text and modified flag, and by
 * name and code where the result is a bridge error. Two more tests convert an error twice, to show
 * that the warning is not repeated, and look at the JSON made from a cancellation.
 */
#include <gtest/gtest.h>

#include "cps/core/format.hpp"
#include "ui/core/app.hpp"

namespace {

using cps::Error;
using cps::ErrorKind;

// Starts with a full stop because it is appended to a message. A message that already says the
// device may have been modified is left as it is.
constexpr std::string_view kWarning = "。设备可能已被修改，请重新连接核对";

struct Case {
  const char* what;
  Error error;
  ErrorKind kind;
  std::string name;
  std::string code;
  std::string message;
  // Whether the converted error still says that the radio may hold part of a write.
  bool modified = false;
};

TEST(BridgeError, ConvertsEveryErrorInOrder) {
  Error confirmation = Error::bridge("ConfirmationRequired", "confirmation_required", "请输入确认文字");
  // Wrapping is treated in two ways. A bridge or coded error inside a wrapper comes out with its
  // own message, and the text around it is dropped. A deadline or frame error keeps the whole
  // text, so 0x1000 printed with %06X still appears as 0x001000.
  Case cases[] = {
      {"dialog cancelled", Error::dialogCancelled(), ErrorKind::DialogCancelled, "", "", "dialog canceled"},
      {"wrapped dialog cancelled", cps::errorf("选择备份：%w", Error::dialogCancelled()), ErrorKind::DialogCancelled,
       "", "", "dialog canceled"},
      {"context cancelled", Error::cancelled(), ErrorKind::DialogCancelled, "", "", "dialog canceled"},
      {"wrapped context cancelled", cps::errorf("读取信道 0x%06X：%w", 0x1000, Error::cancelled()),
       ErrorKind::DialogCancelled, "", "", "dialog canceled"},
      {"bridge error", confirmation, ErrorKind::Bridge, "ConfirmationRequired", "confirmation_required",
       "请输入确认文字"},
      {"wrapped bridge error", cps::errorf("恢复：%w", confirmation), ErrorKind::Bridge, "ConfirmationRequired",
       "confirmation_required", "请输入确认文字"},
      {"coded error", Error::coded("auth_required", "需要先认证"), ErrorKind::Bridge, "CPS", "auth_required",
       "需要先认证"},
      {"coded error that may have modified the device", Error::coded("partial_write", "写入中断", true),
       ErrorKind::Bridge, "CPS", "partial_write", "写入中断" + std::string(kWarning), true},
      {"coded error that already warns", Error::coded("partial_write", "设备可能已被修改，请核对", true),
       ErrorKind::Bridge, "CPS", "partial_write", "设备可能已被修改，请核对", true},
      {"wrapped coded error keeps its own message",
       cps::errorf("写入区域：%w", Error::coded("verify_failed", "校验失败", true)), ErrorKind::Bridge, "CPS",
       "verify_failed", "校验失败" + std::string(kWarning), true},
      {"deadline", Error::deadline(), ErrorKind::Bridge, "CPS", "timeout", "等待应答超时（i/o timeout）"},
      {"wrapped deadline keeps the whole text", cps::errorf("读取%s 0x%06X：%w", "信道", 0x1000, Error::deadline()),
       ErrorKind::Bridge, "CPS", "timeout", "读取信道 0x001000：等待应答超时（i/o timeout）"},
      {"plain", Error::plain("串口已断开"), ErrorKind::Bridge, "CPS", "operation_failed", "串口已断开"},
      {"wrapped frame error", cps::errorf("握手：%w", Error::frame("帧校验错误")), ErrorKind::Bridge, "CPS",
       "operation_failed", "握手：帧校验错误"},
  };
  for (const Case& c : cases) {
    Error converted = ui::bridgeError(c.error);
    EXPECT_EQ(converted.kind(), c.kind) << c.what;
    EXPECT_EQ(converted.text(), c.message) << c.what;
    EXPECT_EQ(converted.mayHaveModifiedDevice(), c.modified) << c.what;
    // The table gives no name or code for cancellations, so the comparison ends here for them.
    if (c.kind != ErrorKind::Bridge) continue;
    EXPECT_EQ(converted.name(), c.name) << c.what;
    EXPECT_EQ(converted.code(), c.code) << c.what;
  }
}

TEST(BridgeError, ConvertingTwiceAddsTheWarningOnce) {
  Error once = ui::bridgeError(Error::coded("partial_write", "写入中断", true));
  // The input is now a bridge error that carries both the flag and the warning text; converting by
  // the flag alone would append the warning again.
  Error twice = ui::bridgeError(once);
  EXPECT_EQ(twice.text(), once.text());
  EXPECT_EQ(twice.code(), "partial_write");
  EXPECT_TRUE(twice.mayHaveModifiedDevice());
}

TEST(BridgeError, PageSeesCancellationAsCanceled) {
  ui::Json page = ui::bridgeErrorJson(ui::bridgeError(Error::cancelled()));
  // The page tells a cancellation by this code, so it is set in the JSON although the table above
  // has none for the error.
  EXPECT_EQ(page["code"], "canceled");
  EXPECT_EQ(page["message"], "dialog canceled");
}

}  // namespace
