#pragma once

#include <variant>

#include "cps/core/error.hpp"
#include "ui/core/json.hpp"

namespace shell {

// What the page asks of its native window: {window: ACTION, ...}.
struct WindowMinimize {};
// Toggles: a maximised window is restored.
struct WindowMaximize {};
struct WindowClose {
  // The user has already agreed to let the page's drafts go.
  bool confirmed = false;
};
// The page's report on its Chinese glyphs (assets/js/fonts.js).
struct WindowFonts {
  bool chineseGlyphs = false;
};
// A press at page point (x, y) that may start a window move.
struct WindowDrag {
  double x = 0;
  double y = 0;
};

using WindowMessage = std::variant<WindowMinimize, WindowMaximize, WindowClose, WindowFonts, WindowDrag>;

// Reads a window message; an unknown action or a member of the wrong type is an
// invalid_request error, never an exception.
cps::Result<WindowMessage> parseWindowMessage(const ui::Json& message);

}  // namespace shell
