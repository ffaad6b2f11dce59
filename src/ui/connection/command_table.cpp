/*
 * Builds the table that ties each connection command name to its handler. Handlers that take an
 * App are entered as plain; those that run as an Operation are entered as gated, with the display
 * name of the operation.
 */
#include "ui/connection/commands.hpp"
#include "ui/connection/connection.hpp"
#include "ui/connection/security.hpp"
#include "ui/core/handler.hpp"

namespace ui {

std::span<const CommandRow> connectionCommands() {
  // Built on the first call and kept until the process ends, so the returned span stays valid.
  static const CommandRow rows[] = {
      plain("bootstrap", bootstrap),
      plain("status", status),
      plain("listPorts", listPorts),
      plain("pollConnection", pollConnection),
      gated("connectRadio", connectRadio, "连接电台"),
      gated("readDeviceInfo", readDeviceInfo, "读取设备信息"),
      gated("disconnectRadio", disconnectRadio, "断开电台"),
      gated("rebootRadio", rebootRadio, "重启电台"),
      gated("authenticate", authenticate, "认证编程密码"),
      gated("changeStartupPassword", changeStartupPassword, "修改开机密码"),
      gated("changeProgrammingPassword", changeProgrammingPassword, "修改编程密码"),
  };
  return rows;
}

}  // namespace ui
