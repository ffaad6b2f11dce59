#include "cps/core/format.hpp"
#include "ui/core/app.hpp"

namespace ui {

void App::setBluetoothDevices(const std::vector<ble::Device>& devices) {
  std::lock_guard lock(mu);
  bleDevices.clear();
  for (const ble::Device& device : devices) bleDevices[ble::upperAddress(device.address)] = device;
}

cps::Result<ble::Device> App::bluetoothDeviceToConnect(const std::string& address) {
  std::lock_guard lock(mu);
  if (radioLocked()) return cps::fail(cps::Error::bridge(cps::ErrorCode::RadioConnected, "请先关闭当前连接或工程"));
  auto found = bleDevices.find(address);
  if (found == bleDevices.end()) {
    return cps::fail(cps::Error::bridge(cps::ErrorCode::BleDeviceRequired, "请选择本次扫描发现的蓝牙设备"));
  }
  return found->second;
}

Status App::adoptBluetoothSession(std::shared_ptr<cps::Radio> session, std::shared_ptr<ble::Link> link,
                                  const ble::Device& device) {
  cps::SerialPort port;
  port.Path = device.address;
  port.Device = device.name;
  port.Kind = "低功耗蓝牙";
  port.Product = device.name;
  Status current = replaceSession(std::make_shared<Session>(
      std::move(session),
      Transport{.close = [link] { return link->Close(); }, .port = port, .bluetoothLink = link, .bluetoothPeer = device}));
  // Replacing the watcher stops and joins the one of an earlier link, which needs `mu`.
  bleWatcher = std::jthread([this, link](std::stop_token stop) { watchBluetooth(stop, link); });
  return current;
}

std::shared_ptr<ble::Link> App::bluetoothLink() {
  std::lock_guard lock(mu);
  return session_ ? session_->bluetoothLink() : nullptr;
}

void App::watchBluetooth(std::stop_token stop, const std::shared_ptr<ble::Link>& link) {
  link->waitDead(stop);
  if (!link->dead()) return;
  (void)link->Close();
  const auto reason = link->Err();
  const std::string text = reason ? "蓝牙连接已断开：" + reason->text() : std::string("蓝牙连接已断开");
  Status current;
  {
    std::lock_guard lock(mu);
    if (!session_ || session_->bluetoothLink() != link) return;
    // The link is closed already; its close function is not called again.
    (void)dropSessionLocked();
    // Set together with the status it goes out in, so that the failing operation's own
    // outcome, recorded meanwhile, cannot take its place in the event.
    lastError = text;
    current = statusLocked();
  }
  logEvent("warning", text);
  (void)emit("status", current);
}

}  // namespace ui
