/*
 * Turns a JSON message from the page into one typed window request and leaves carrying it out to
 * the caller. The `window` member picks the action, and actions that take further members go to a
 * small reader of their own. Each refusal is built by the same helper, so it arrives as an
 * InvalidRequest bridge error.
 */
#include "shell/window_message.hpp"

#include <string>

#include "cps/core/format.hpp"
#include "shell/bridge_calls.hpp"

namespace shell {

namespace {

cps::Error invalid(std::string_view why) {
  return cps::Error::bridge(cps::ErrorCode::InvalidRequest, cps::formatMessage("桥接消息无效：窗口操作%s", why));
}

// The member `key` when it is there; an error when it is there with another type.
template <class Check>
cps::Result<const ui::Json*> optionalMember(const ui::Json& message, std::string_view key, Check hasType,
                                            std::string_view expected) {
  // Absent gives a null pointer, which callers must test first. A JSON null counts as present, so
  // {"confirmed": null} is refused. The returned pointer leads into `message` and is valid only as
  // long as that is.
  auto it = message.find(key);
  if (it == message.end()) return nullptr;
  if (!hasType(*it)) return cps::fail(invalid(cps::formatMessage("的 %s 应为%s", key, expected)));
  return &*it;
}

cps::Result<WindowMessage> close(const ui::Json& message) {
  CPS_ASSIGN_OR_RETURN(auto&& confirmed, optionalMember(message, "confirmed", [](const ui::Json& v) { return v.is_boolean(); }, "布尔值"));
  return WindowClose{confirmed != nullptr && (confirmed)->get<bool>()};
}

cps::Result<WindowMessage> fonts(const ui::Json& message) {
  CPS_ASSIGN_OR_RETURN(auto&& answer, optionalMember(message, "chineseGlyphs", [](const ui::Json& v) { return v.is_string(); }, "文本"));
  // Only the exact text "ok" gives true; an absent member or another text gives false without an
  // error.
  return WindowFonts{answer != nullptr && (answer)->get_ref<const std::string&>() == "ok"};
}

cps::Result<WindowMessage> drag(const ui::Json& message) {
  auto x = message.find("x");
  auto y = message.find("y");
  if (x == message.end() || y == message.end() || !x->is_number() || !y->is_number()) {
    return cps::fail(invalid(" drag 需要数值 x 与 y"));
  }
  return WindowDrag{x->get<double>(), y->get<double>()};
}

}  // namespace

cps::Result<WindowMessage> parseWindowMessage(const ui::Json& message) {
  // A message that is no object gets end() here, and the condition below stops at its first test
  // before the iterator is looked at.
  auto action = message.is_object() ? message.find("window") : message.end();
  if (!message.is_object() || action == message.end() || !action->is_string()) {
    return cps::fail(invalid("应为文本"));
  }
  const std::string& name = action->get_ref<const std::string&>();
  if (name == "minimize") return WindowMinimize{};
  if (name == "maximize") return WindowMaximize{};
  if (name == "close") return close(message);
  if (name == "fonts") return fonts(message);
  if (name == "drag") return drag(message);
  return cps::fail(invalid(cps::formatMessage("未知：%s", jsonText(*action))));
}

}  // namespace shell
