/*
 * Sends the reboot command and ends the session whether or not the sending worked. The command has
 * no reply, so success means only that it was sent.
 */
#include "cps/core/format.hpp"
#include "ui/connection/connection.hpp"
#include "ui/core/app.hpp"
#include "ui/core/files.hpp"

namespace ui {

cps::Result<Json> rebootRadio(Operation& op, const RebootRequest& req) {
  App& app = op.app();
  CPS_TRY(requireConfirmation(req.confirmation, "REBOOT"));
  CPS_ASSIGN_OR_RETURN(auto&& session, op.radio());
  if (!(session)->RebootSupported()) {
    return cps::fail(cps::Error::bridge(cps::ErrorCode::RebootUnsupported, "当前连接不支持已验证的 0x05DD 重启命令"));
  }

  auto sent = (session)->Reboot();
  // Closed even after a failed send, and before the snapshot, so the emitted status shows no
  // session. Both results are kept, because the three error texts below tell apart which of the
  // two steps failed.
  auto closed = app.closeRadio();
  Status current = app.snapshotStatus();
  (void)app.emit("status", current);
  if (!sent && !closed) {
    return cps::fail(cps::errorf("发送重启命令失败：%w；关闭串口也失败：%v", sent.error(), closed.error()));
  }
  if (!sent) return cps::fail(cps::errorf("发送重启命令失败：%w；串口会话已关闭", sent.error()));
  if (!closed) return cps::fail(cps::errorf("重启命令已发送，但关闭串口失败：%w", closed.error()));

  app.logEvent("info", "已发送 0x05DD 重启命令并关闭串口；命令无应答，需观察设备实际重启");
  return Json{{"commandSent", true},
              {"rebootConfirmed", false},
              {"status", current},
              {"message", "重启命令已发送，串口会话已关闭。命令没有应答，发送成功不等于已确认设备重启。"}};
}

}  // namespace ui
