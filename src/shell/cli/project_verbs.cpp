/*
 * Saves the radio's programming as a DAT file, or opens such a file and describes it. The export
 * opens the session chosen by the radio options, while the second verb opens its FILE as the
 * project.
 */
#include "cps/core/format.hpp"
#include "shell/cli/verbs.hpp"

namespace shell::cli {

namespace {

using ui::Json;

cps::Result<VerbOutcome> exportProject(VerbSession& session) {
  const Invocation& in = session.invocation();
  CPS_TRY(session.open());
  CPS_ASSIGN_OR_RETURN(auto&& exported, session.callWithFile("exportDAT", Json::object(), in.file));
  return VerbOutcome{std::move(exported), cps::formatMessage("DAT 已导出：%s", in.file)};
}

cps::Result<VerbOutcome> openProject(VerbSession& session) {
  CPS_ASSIGN_OR_RETURN(auto&& opened, session.openProject(session.invocation().file));
  std::string text = cps::formatMessage("%s：%d B，SHA-256 %s", opened.value("name", std::string()),
                                        opened.value("bytes", std::size_t{0}), opened.value("sha256", std::string()));
  for (const Json& warning : opened.value("warnings", Json::array())) {
    // A warning that is not a string is shown as its JSON text, since get<std::string>() would
    // throw on it.
    text += "\n注意：" + (warning.is_string() ? warning.get<std::string>() : warning.dump());
  }
  // The text is complete by now, so the reply it was read from can be moved out.
  return VerbOutcome{std::move(opened), std::move(text)};
}

}  // namespace

void addProjectVerbs(VerbTable& table) {
  table.emplace("dat export", exportProject);
  table.emplace("dat open", openProject);
}

}  // namespace shell::cli
