/*
 * Exports and imports the channel list as CSV. Each verb opens the session and then sends one file
 * command through it; the import hands the transaction in the reply on to be written.
 */
#include "cps/core/format.hpp"
#include "shell/cli/transaction_write.hpp"
#include "shell/cli/verbs.hpp"

namespace shell::cli {

namespace {

using ui::Json;

cps::Result<VerbOutcome> exportChannels(VerbSession& session) {
  const Invocation& in = session.invocation();
  CPS_TRY(session.open());
  Json args = Json::object();
  // The key is sent only when --layout was given, so the command sees the difference between a
  // chosen layout and none.
  if (!in.layout.empty()) args["layout"] = in.layout;
  CPS_ASSIGN_OR_RETURN(auto&& exported, session.callWithFile("exportChannelCSV", args, in.file));
  return VerbOutcome{std::move(exported), cps::formatMessage("信道表已导出：%s", in.file)};
}

// The import stages the file and previews its channels as one region transaction.
cps::Result<VerbOutcome> importChannels(VerbSession& session) {
  CPS_TRY(session.open());
  CPS_ASSIGN_OR_RETURN(auto&& imported, session.callWithFile("importChannelCSV", Json::object(), session.invocation().file));
  return writePreviewedTransaction(session, imported.value("transaction", Json::object()));
}

}  // namespace

void addChannelVerbs(VerbTable& table) {
  // The names must equal the ones parseCommandLine puts into Invocation::verb.
  table.emplace("channels export", exportChannels);
  table.emplace("channels import", importChannels);
}

}  // namespace shell::cli
