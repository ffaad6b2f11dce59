#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>

#include "cps/core/context.hpp"
#include "cps/core/error.hpp"
#include "cps/core/le_view.hpp"
#include "ui/core/json.hpp"
#include "ui/core/request.hpp"

namespace ui {

// One file filter: display name and ";"-separated patterns ("*.json;*.JSON").
struct FileFilter {
  std::string name;
  std::string patterns;
};

// The window's custom title bar, as the page lays it out.
struct TitleBarInfo {
  double height = 0;
  double left = 0;
  double right = 0;
  bool active = true;
  bool maximised = false;
  std::string background = "#e8edee";
  std::string foreground = "#263238";
  std::string inactiveBackground = "#eef1f3";
  std::string inactiveForeground = "#52616b";
  std::string material = "default";

  static constexpr auto fields() {
    return std::tuple{field("height", &TitleBarInfo::height),
                      field("left", &TitleBarInfo::left),
                      field("right", &TitleBarInfo::right),
                      field("active", &TitleBarInfo::active),
                      field("maximised", &TitleBarInfo::maximised),
                      field("background", &TitleBarInfo::background),
                      field("foreground", &TitleBarInfo::foreground),
                      field("inactiveBackground", &TitleBarInfo::inactiveBackground),
                      field("inactiveForeground", &TitleBarInfo::inactiveForeground),
                      field("material", &TitleBarInfo::material)};
  }
};

// What a shell returns for a call on a window that has already closed.
inline cps::Error windowClosedError() { return cps::Error::bridge(cps::ErrorCode::WindowClosed, "窗口已关闭"); }
inline bool isWindowClosed(const cps::Error& e) {
  const cps::Error* bridge = e.find(cps::ErrorKind::Bridge);
  return bridge != nullptr && bridge->hasCode(cps::ErrorCode::WindowClosed);
}

// What the application needs of the window that hosts it. Each shell (GTK window,
// browser page, stdio automation) implements it; calls may come from any thread.
class Shell {
 public:
  virtual ~Shell() = default;

  // Pushes a backend event to the page.
  virtual void emit(std::string_view event, const Json& payload) = 0;
  // Native dialogs with one filter; a cancelled dialog is Error::dialogCancelled().
  virtual cps::Result<std::string> openFileDialog(const cps::Context& ctx, const std::string& title,
                                                  const FileFilter& filter) = 0;
  virtual cps::Result<std::string> saveFileDialog(const cps::Context& ctx, const std::string& title,
                                                  const std::string& defaultName, const FileFilter& filter) = 0;
  virtual cps::Result<TitleBarInfo> titleBar() = 0;
  // One drag rectangle at the top-left corner of the window.
  virtual cps::Result<void> setDragRegion(int width, int height) = 0;
};

// Optional file provider that replaces the window's dialogs (the browser shell uses
// one: the page uploads the file and receives downloads).
class FileHost {
 public:
  virtual ~FileHost() = default;
  struct ReadResult {
    std::string path;
    cps::Bytes bytes;
  };
  using WriteFunction = std::function<cps::Result<void>(std::span<const std::uint8_t>)>;
  struct SaveResult {
    std::string path;
    WriteFunction write;
  };
  virtual cps::Result<ReadResult> ReadFile(const cps::Context& ctx, const std::string& title, const FileFilter& filter,
                                           std::size_t limit) = 0;
  // `mandatoryBackup` is set only for the backup that must precede a resource write.
  virtual cps::Result<SaveResult> SaveFile(const cps::Context& ctx, const std::string& title,
                                           const std::string& defaultName, const FileFilter& filter,
                                           bool mandatoryBackup) = 0;
};

// A bridge command: the call's context and JSON arguments in, a JSON result or a
// bridge error (name, code, message) out.
using Handler = std::function<cps::Result<Json>(const cps::Context& ctx, const Json& args)>;
using CommandTable = std::map<std::string, Handler, std::less<>>;

// The JSON form of a bridge error, as every shell sends it to the page.
inline Json bridgeErrorJson(const cps::Error& e) {
  if (e.kind() == cps::ErrorKind::DialogCancelled) {
    return {{"name", "CPS"}, {"code", cps::errorCodeName(cps::ErrorCode::Canceled)}, {"message", e.text()}};
  }
  return {{"name", e.name().empty() ? std::string("CPS") : e.name()},
          {"code", e.code().empty() ? std::string(cps::errorCodeName(cps::ErrorCode::OperationFailed)) : e.code()},
          {"message", e.text()}};
}

}  // namespace ui
