/*
 * Takes a previewed region transaction through confirmation, the write and, for a project, the
 * export back to its file. The order matters: a refusal or error at one step returns before the
 * next.
 */
#include "shell/cli/transaction_write.hpp"

#include "cps/core/format.hpp"
#include "shell/cli/preview_text.hpp"

namespace shell::cli {

cps::Result<VerbOutcome> writePreviewedTransaction(VerbSession& session, ui::Json preview) {
  // Returns before confirm(), so the user is not asked about a write without changes.
  if (transactionChangesNothing(preview)) {
    return VerbOutcome{ui::Json{{"preview", preview}, {"written", false}}, "无需写入：当前值与预检结果一致。"};
  }
  CPS_TRY(session.confirm(transactionPreviewText(preview)));
  CPS_ASSIGN_OR_RETURN(auto&& written, session.call("writeRegionTransaction", transactionConfirmations(preview)));
  CPS_TRY(session.keepWrite());
  std::string text = cps::formatMessage("已写入并校验 %d 个区域、%d 块", written.value("regions", ui::Json::array()).size(),
                                        written.value("blocks", 0));
  return VerbOutcome{ui::Json{{"preview", preview}, {"written", true}, {"result", written}}, std::move(text)};
}

}  // namespace shell::cli
