/*
 * Shows a blocking, topmost Windows error box with both texts widened to UTF-16.
 */
#include "message_box.hpp"

#include <windows.h>

#include "cps/core/format.hpp"
#include "cps/core/windows_text.hpp"

cps::Result<void> showErrorBox(std::string_view title, const std::string& text) {
  constexpr UINT kStyle = MB_OK | MB_ICONERROR | MB_SETFOREGROUND | MB_TOPMOST;
  // Zero means that no box was shown; other values name the button pressed.
  if (::MessageBoxW(nullptr, cps::widen(text).c_str(), cps::widen(title).c_str(), kStyle) == 0) {
    return cps::fail(cps::Error::plain(cps::formatMessage("MessageBox: %s", cps::windowsErrorText(::GetLastError()))));
  }
  return {};
}
