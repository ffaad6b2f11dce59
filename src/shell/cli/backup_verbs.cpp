/*
 * Implements the command-line verbs that save a radio backup to a file and restore one from it.
 * Each opens the session, runs bridge commands through it, and returns the JSON result together
 * with a readable summary; a failing step ends the verb with its error.
 */
#include "cps/core/format.hpp"
#include "shell/cli/preview_text.hpp"
#include "shell/cli/verbs.hpp"

namespace shell::cli {

namespace {

using ui::Json;

cps::Result<VerbOutcome> backup(VerbSession& session) {
  const Invocation& in = session.invocation();
  CPS_TRY(session.open());
  const Json args{{"includeChannels", !in.noChannels}, {"includeResources", !in.noResources}, {"fullWindow", in.full}};
  CPS_ASSIGN_OR_RETURN(auto&& saved, session.callWithFile("saveBackup", args, in.output));
  std::string text = cps::formatMessage("备份已保存：%s（%d B，SHA-256 %s）", saved.value("filePath", std::string()),
                                        saved.value("fileBytes", std::size_t{0}), saved.value("sha256", std::string()));
  // The summary is formatted beforehand because this line moves the JSON it reads from.
  return VerbOutcome{std::move(saved), std::move(text)};
}

std::string restoredText(const Json& result) {
  return cps::formatMessage("备份恢复完成：%d 个配置区域（%d 块），写入信道 %d 条、清空 %d 条，资源 %d B；请重新读取核对",
                            result.value("regionsWritten", 0), result.value("regionBlocksWritten", 0),
                            result.value("channelsWritten", 0), result.value("channelsDeleted", 0),
                            result.value("resourceBytes", 0));
}

// The page's flow: stage the file, show what it changes on the radio, confirm, restore.
cps::Result<VerbOutcome> restore(VerbSession& session) {
  CPS_TRY(session.open());
  CPS_ASSIGN_OR_RETURN(auto&& staged, session.callWithFile("chooseBackup", Json::object(), session.invocation().file));
  CPS_ASSIGN_OR_RETURN(auto&& comparison, session.call("compareBackup", Json{{"against", "radio"}}));
  // Must stay ahead of restoreBackup: an error from the confirmation returns here, before the
  // restore is requested.
  CPS_TRY(session.confirm(restorePreviewText(staged, comparison)));
  // The confirmation text comes from the staging reply, tying the restore to the file staged
  // above; a reply without one sends an empty string.
  const Json args{{"confirmation", staged.value("restoreConfirmation", std::string())}};
  CPS_ASSIGN_OR_RETURN(auto&& restored, session.call("restoreBackup", args));
  // A reply without "result" becomes an empty object, so the summary shows zero counts.
  const Json result = restored.value("result", Json::object());
  return VerbOutcome{Json{{"backup", staged}, {"comparison", comparison}, {"result", result}}, restoredText(result)};
}

}  // namespace

void addBackupVerbs(VerbTable& table) {
  table.emplace("backup", backup);
  table.emplace("restore", restore);
}

}  // namespace shell::cli
