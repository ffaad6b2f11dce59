/*
 * Flashes firmware in three steps: chooseFirmware takes in the file, the user confirms what it
 * reported, and flashFirmware gets the port together with the confirmation from the first reply.
 * Unlike the picture verbs, it calls session.open() at no point.
 */
#include "cps/core/format.hpp"
#include "shell/cli/verbs.hpp"

namespace shell::cli {

namespace {

using ui::Json;

std::string firmwareText(const Json& chosen, const std::string& port) {
  std::string text = cps::formatMessage("升级程序 %s（%d B）将经 BL 写入 %s", chosen.value("path", std::string()),
                                        chosen.value("fileBytes", std::size_t{0}), port);
  // The default is a null value, which fails the string test, so a reply without a report adds no
  // line.
  const Json& report = chosen.value("report", Json());
  if (report.is_string()) text += "\n" + report.get<std::string>();
  return text;
}

// The radio is in boot mode on --port; the flash checks that before it writes.
cps::Result<VerbOutcome> flash(VerbSession& session) {
  const Invocation& in = session.invocation();
  CPS_ASSIGN_OR_RETURN(auto&& chosen, session.callWithFile("chooseFirmware", Json::object(), in.file));
  // A refusal returns here, before flashFirmware is called.
  CPS_TRY(session.confirm(firmwareText(chosen, in.radio.port)));
  const Json args{{"port", in.radio.port}, {"confirmation", chosen.value("confirmation", std::string())}};
  CPS_ASSIGN_OR_RETURN(auto&& flashed, session.call("flashFirmware", args));
  return VerbOutcome{flashed, flashed.value("message", std::string())};
}

}  // namespace

void addFirmwareVerbs(VerbTable& table) { table.emplace("firmware flash", flash); }

}  // namespace shell::cli
