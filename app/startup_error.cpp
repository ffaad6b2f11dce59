/*
 * Logs the failure, then tries the message box if allowed; stderr gets the text when the box is
 * ruled out or fails.
 */
#include "startup_error.hpp"

#include <cstdio>
#include <string>

#include "cps/core/log.hpp"
#include "cps/core/utf8.hpp"
#include "cps/platform/startup.hpp"
#include "message_box.hpp"

namespace {

constexpr const char* kTitle = "Talvex CPS 启动失败";
constexpr const char* kUnreadableText = "Talvex CPS 启动失败，请查看启动日志。";

}  // namespace

void showStartupError(const cps::Error& error, std::string_view logPath, bool dialogAllowed) {
  cps::logf("CPS 窗口启动失败：%v", error);
  std::string text = cps::startupErrorMessage(error, logPath);
  if (dialogAllowed) {
    // Text that is not valid UTF-8 is replaced by a fixed sentence pointing to the log.
    auto shown = showErrorBox(kTitle, cps::utf8::isValid(text) ? text : kUnreadableText);
    if (shown) return;
    cps::logf("显示启动错误失败：%v", shown.error());
  }
  std::fprintf(stderr, "%s: %s\n", kTitle, text.c_str());
}
