/*
 * Explains a radio's write state with the first reason that applies, so the order of the tests
 * decides the text.
 */
#include "ui/core/status.hpp"

#include "cps/core/format.hpp"

namespace ui {

std::string writableNote(const cps::Radio& radio) {
  if (radio.offline()) return "离线 DAT 工程可编辑并导出，不会写入设备";
  const cps::Access access = radio.access();
  if (access.CanWrite) return "APP 版本允许写入；凭据区域需在认证页修改";
  if (radio.live() && access.PasswordValid == 1 && !access.Authenticated) {
    return "设备已设置编程密码，请先在认证页完成认证";
  }
  // Status 1 gets past here when the radio is not live or is already authenticated.
  if (access.PasswordValid > 1) {
    return cps::formatMessage("设备返回未知的密码访问状态 0x%02X；不会发送猜测密码", access.PasswordValid);
  }
  if (!cps::isWriteCapableVersion(radio.version())) return "当前版本只允许读取，写频支持 8.01.xx 和 8.02.xx";
  return "当前应用状态不允许写入";
}

}  // namespace ui
