/*
 * Lists serial ports and shows the state of a radio or an offline project. The port list needs no
 * open session; info starts from the status that open() returns and adds the device's own fields
 * when a radio is there to be asked.
 */
#include "cps/core/format.hpp"
#include "shell/cli/verbs.hpp"

namespace shell::cli {

namespace {

using ui::Json;

std::string portLine(const Json& port) {
  std::string line = port.value("path", std::string());
  for (const char* key : {"kind", "product"}) {
    // Empty or missing fields are skipped, so they leave no gap in the line.
    if (std::string value = port.value(key, std::string()); !value.empty()) line += "  " + value;
  }
  if (port.value("normalRadio", false)) line += "  （电台）";
  return line;
}

cps::Result<VerbOutcome> ports(VerbSession& session) {
  CPS_ASSIGN_OR_RETURN(auto&& listed, session.call("listPorts"));
  std::string text;
  for (const Json& port : listed.value("ports", Json::array())) text += portLine(port) + "\n";
  // Every port adds at least a line break, so an empty text means that the list was empty.
  if (text.empty()) text = "没有找到串口\n";
  return VerbOutcome{std::move(listed), std::move(text)};
}

std::string lockText(const Json& status) {
  // Whether the session is authenticated is told only when a password is set.
  if (status.value("passwordValid", 0) != 0) {
    return status.value("authenticated", false) ? "编程密码：已设置，已认证" : "编程密码：已设置";
  }
  return "编程密码：未设置";
}

cps::Result<VerbOutcome> info(VerbSession& session) {
  CPS_ASSIGN_OR_RETURN(auto&& status, session.open());
  Json device = Json::object();
  // An offline session has no radio to read from; device then stays an empty object and adds no
  // lines below.
  if (!status.value("offline", false)) {
    CPS_ASSIGN_OR_RETURN(auto&& read, session.call("readDeviceInfo"));
    device = std::move(read);
  }
  std::string text = cps::formatMessage("电台：%s（%s）\n版本：%s\n", status.value("device", std::string()),
                                        status.value("kind", std::string()), status.value("version", std::string()));
  text += lockText(status) + "\n";
  text += cps::formatMessage("开机锁：%d\n参数版本：%d\n可写入：%s\n", status.value("startLockFlag", 0),
                             status.value("paramsVersion", 0), status.value("canWrite", false) ? "是" : "否");
  for (const auto& [key, value] : device.items()) {
    // Strings are printed without quotes, other values as JSON, under the keys the reply uses.
    text += key + "：" + (value.is_string() ? value.get<std::string>() : value.dump()) + "\n";
  }
  return VerbOutcome{Json{{"status", status}, {"device", device}}, std::move(text)};
}

}  // namespace

void addRadioVerbs(VerbTable& table) {
  table.emplace("ports", ports);
  table.emplace("info", info);
}

}  // namespace shell::cli
