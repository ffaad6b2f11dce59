/*
 * Feeds JSON bridge messages to shell::parseWindowMessage and checks which window action, or which
 * error, comes out. A valid message becomes one alternative of the WindowMessage variant with its
 * fields filled in; a malformed one becomes an invalid_request error with a text naming what was
 * wrong. The fields `confirmed` and `chineseGlyphs` may be absent, but when present they must have
 * the right type.
 */
#include "shell/window_message.hpp"

#include <gtest/gtest.h>

namespace {

using ui::Json;

TEST(WindowMessage, ReadsEveryAction) {
  EXPECT_TRUE(std::holds_alternative<shell::WindowMinimize>(shell::parseWindowMessage({{"window", "minimize"}}).value()));
  EXPECT_TRUE(std::holds_alternative<shell::WindowMaximize>(shell::parseWindowMessage({{"window", "maximize"}}).value()));

  struct CloseCase {
    Json message;
    bool confirmed;
  } closes[] = {
      {{{"window", "close"}}, false},
      {{{"window", "close"}, {"confirmed", false}}, false},
      {{{"window", "close"}, {"confirmed", true}}, true},
  };
  for (const CloseCase& c : closes) {
    // std::get throws if the parser chose another alternative, so a wrong action fails the test
    // before the field is compared. A missing `confirmed` reads as false.
    auto close = std::get<shell::WindowClose>(shell::parseWindowMessage(c.message).value());
    EXPECT_EQ(close.confirmed, c.confirmed) << c.message.dump();
  }

  // A report without the field reads the same as "missing": the glyphs are not taken to be there.
  struct FontsCase {
    Json message;
    bool ok;
  } fonts[] = {
      {{{"window", "fonts"}, {"chineseGlyphs", "ok"}}, true},
      {{{"window", "fonts"}, {"chineseGlyphs", "missing"}}, false},
      {{{"window", "fonts"}}, false},
  };
  for (const FontsCase& c : fonts) {
    auto report = std::get<shell::WindowFonts>(shell::parseWindowMessage(c.message).value());
    EXPECT_EQ(report.chineseGlyphs, c.ok) << c.message.dump();
  }

  auto drag = std::get<shell::WindowDrag>(shell::parseWindowMessage({{"window", "drag"}, {"x", 12.5}, {"y", 3}}).value());
  EXPECT_EQ(drag.x, 12.5);
  EXPECT_EQ(drag.y, 3);
}

// A page message of the wrong shape is refused as a value: the GTK shell reads it in a
// GLib callback, through which no exception may pass.
TEST(WindowMessage, RefusesWrongTypesWithoutThrowing) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {R"({"window":"close","confirmed":"yes"})", "桥接消息无效：窗口操作的 confirmed 应为布尔值"},
      {R"({"window":"close","confirmed":1})", "桥接消息无效：窗口操作的 confirmed 应为布尔值"},
      {R"({"window":"fonts","chineseGlyphs":true})", "桥接消息无效：窗口操作的 chineseGlyphs 应为文本"},
      {R"({"window":"drag","x":"1","y":2})", "桥接消息无效：窗口操作 drag 需要数值 x 与 y"},
      {R"({"window":"drag","x":1})", "桥接消息无效：窗口操作 drag 需要数值 x 与 y"},
      {R"({"window":7})", "桥接消息无效：窗口操作应为文本"},
      {R"({"window":null})", "桥接消息无效：窗口操作应为文本"},
      {R"({"window":"shrink"})", R"(桥接消息无效：窗口操作未知："shrink")"},
      {R"(["window","close"])", "桥接消息无效：窗口操作应为文本"},
  };
  for (const Case& c : cases) {
    // Starts as a failure with a text of its own. If the parser threw, the assignment would not
    // happen, and the text comparison below would fail as well.
    cps::Result<shell::WindowMessage> parsed = cps::fail(cps::Error::plain("not parsed"));
    EXPECT_NO_THROW(parsed = shell::parseWindowMessage(Json::parse(c.text))) << c.text;
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error().code(), "invalid_request") << c.text;
    EXPECT_EQ(parsed.error().text(), c.message) << c.text;
  }
}

}  // namespace
