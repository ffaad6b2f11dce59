#include "cps/core/format.hpp"
#include "ui/core/app.hpp"
#include "ui/core/files.hpp"

namespace ui {

cps::Result<Json> App::rebootRadio(const cps::Context& ctx, const RebootRequest& req) {
  CPS_ASSIGN_OR_RETURN(auto&& gate, begin(ctx, "重启电台"));
  CPS_TRY(requireConfirmation(req.confirmation, "REBOOT"));
  CPS_ASSIGN_OR_RETURN(auto&& session, gate.radio());
  if (!(session)->RebootSupported()) {
    return cps::fail(cps::Error::bridge("reboot_unsupported", "当前连接不支持已验证的 0x05DD 重启命令"));
  }

  auto sent = (session)->Reboot();
  auto closed = closeRadio();
  Status current = snapshotStatus();
  (void)emit("status", current);
  if (!sent && !closed) {
    return cps::fail(cps::errorf("发送重启命令失败：%w；关闭串口也失败：%v", sent.error(), closed.error()));
  }
  if (!sent) return cps::fail(cps::errorf("发送重启命令失败：%w；串口会话已关闭", sent.error()));
  if (!closed) return cps::fail(cps::errorf("重启命令已发送，但关闭串口失败：%w", closed.error()));

  logEvent("info", "已发送 0x05DD 重启命令并关闭串口；命令无应答，需观察设备实际重启");
  return Json{{"commandSent", true},
              {"rebootConfirmed", false},
              {"status", current},
              {"message", "重启命令已发送，串口会话已关闭。命令没有应答，发送成功不等于已确认设备重启。"}};
}

}  // namespace ui
