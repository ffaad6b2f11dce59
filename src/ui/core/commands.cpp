// The application's own bridge commands: the journal's entries kept for pages opened
// later, saving the log a page shows, the window's title bar and cancelling.

#include <span>
#include <string>

#include "cps/platform/files.hpp"
#include "ui/core/app.hpp"
#include "ui/core/commands.hpp"
#include "ui/core/file_dialogs.hpp"
#include "ui/core/handler.hpp"
#include "ui/core/journal.hpp"

namespace ui {
namespace {

constexpr std::size_t kMaxLogTextBytes = 4 * 1024 * 1024;
const SaveFileUse kSaveLogDialog{"保存操作日志", FileFilter{"文本文件 (*.txt)", "*.txt;*.log"}};

struct SaveLogRequest {
  std::string text;
  std::string name;  // the suggested file name
  static constexpr auto fields() { return std::tuple{field("text", &SaveLogRequest::text), field("name", &SaveLogRequest::name)}; }
};

cps::Result<Json> readJournal(App& app, const cps::Context&, const EmptyRequest&) {
  return Json{{"entries", app.journal().recent()}, {"capacity", Journal::kCapacity}};
}

cps::Result<Json> saveLog(App& app, const cps::Context& ctx, const SaveLogRequest& req) {
  if (req.text.size() > kMaxLogTextBytes) return cps::fail(cps::Error::plain("日志超过 4 MiB，无法保存"));
  const std::string name = req.name.empty() ? std::string("talvex-cps-log.txt") : req.name;
  CPS_ASSIGN_OR_RETURN(auto&& target, app.outputFile(ctx, kSaveLogDialog, name, cps::writePrivateFile));
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(req.text.data()), req.text.size());
  CPS_TRY(target.write(bytes));
  return Json{{"path", target.path}, {"bytes", req.text.size()}};
}

cps::Result<Json> cancelOperation(App& app, const cps::Context&, const CancelOperationRequest& req) {
  return app.cancelOperation(req.operation);
}

}  // namespace

std::span<const CommandRow> coreCommands() {
  static const CommandRow rows[] = {
      plain("window.info", windowTitleBar),
      plain("cancelOperation", cancelOperation),
      plain("readJournal", readJournal),
      // Tracked, but takes no gate: it touches no radio.
      tracked("saveLog", saveLog),
  };
  return rows;
}

}  // namespace ui
