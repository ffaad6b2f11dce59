/*
 * Runs the Bluetooth scan and the Bluetooth connection as commands. A scan replaces the app's
 * device list; connecting asks the app for the device by its address, opens a link, waits for the
 * radio's handshake and hands session and link to the app. Both obtain the central first, so a
 * system without one is refused before the device list changes.
 */
#include <stop_token>

#include "ble/transport.hpp"
#include "cps/core/format.hpp"
#include "cps/core/utf8.hpp"
#include "ui/bluetooth/bluetooth.hpp"
#include "ui/core/app.hpp"

namespace ui {

namespace {

// The central that Bluetooth goes through, or the refusal of a system that offers none.
cps::Result<std::shared_ptr<ble::Central>> bluetoothCentral(const Dependencies& uses) {
  if (uses.bluetoothCentral) return uses.bluetoothCentral;
  return cps::fail(cps::Error::bridge(cps::ErrorCode::BluetoothUnsupported, "此版本暂不支持蓝牙，请使用 USB 数据线"));
}

}  // namespace

cps::Result<Json> scanBluetooth(Operation& op, const EmptyRequest&) {
  App& app = op.app();
  const cps::Context& ctx = op.context();
  const Dependencies uses = app.dependencies();
  CPS_ASSIGN_OR_RETURN(auto&& central, bluetoothCentral(uses));
  // Cleared before the scan, so a scan that fails leaves an empty list instead of devices from an
  // earlier one.
  app.setBluetoothDevices({});
  op.progress(cps::Progress{.Stage = "ble", .Message = "正在搜索低功耗蓝牙设备"});
  CPS_ASSIGN_OR_RETURN(auto&& devices, ble::Scan(ctx, *central, uses.bluetoothScanTime));
  app.setBluetoothDevices(devices);
  return Json{{"devices", devices}};
}

cps::Result<Json> connectBluetooth(Operation& op, const ConnectBluetoothRequest& req) {
  App& app = op.app();
  const cps::Context& ctx = op.context();
  CPS_ASSIGN_OR_RETURN(auto&& central, bluetoothCentral(app.dependencies()));
  CPS_ASSIGN_OR_RETURN(auto&& device, app.bluetoothDeviceToConnect(ble::upperAddress(cps::utf8::trimWhiteSpace(req.address))));

  op.progress(cps::Progress{.Stage = "ble", .Message = "正在连接并发现电台的写频服务"});
  auto link = ble::Open(ctx, *central, device);
  if (!link) return cps::fail(link.error());

  // A cancelled call fails the link, which ends the handshake at once.
  std::stop_callback abortOnCancel(ctx.stopToken(), [l = *link] { l->Abort(cps::Error::cancelled()); });
  op.progress(cps::Progress{.Stage = "ble", .Message = "正在等待电台握手"});
  auto session = cps::Radio::OpenBluetoothRadio(*link);
  // A cancel can arrive just after the handshake succeeded, so the context is tested too. The app
  // has not adopted the link yet, which is why it is closed here.
  if (!session || ctx.done()) {
    (void)(*link)->Close();
    // Reports the cancellation first, because the abort it triggers also fails the handshake and
    // that error would hide the cause.
    CPS_TRY(ctx.err());
    return cps::fail(session.error());
  }

  // One status snapshot serves both the event and the reply. A failed emit is ignored, since the
  // connection already stands.
  Status current = app.adoptBluetoothSession(*session, *link, device);
  app.logEvent("success", cps::formatMessage("已连接蓝牙电台，应用版本 %s", (*session)->version()));
  (void)app.emit("status", current);
  return Json{{"status", current}};
}

}  // namespace ui
