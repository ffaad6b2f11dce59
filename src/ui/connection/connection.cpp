/*
 * Answers the page's connection commands from the port enumeration, the radio and the App's
 * session. connectRadio closes the old session, opens the link, handshakes, and only then gives
 * the App a session that holds the radio, the transport's close function and a port record.
 * pollConnection later compares that record with a fresh enumeration to notice an unplugged radio.
 * Handlers that change the session also emit the new status, so the page hears of it by event as
 * well as by answer.
 */
#include "ui/connection/connection.hpp"

#include <algorithm>

#include "cps/channels/channel_steps.hpp"
#include "cps/channels/channel_storage.hpp"
#include "cps/core/format.hpp"
#include "cps/core/log.hpp"
#include "cps/memory/memory_map.hpp"
#include "cps/platform/platform.hpp"
#include "cps/text/text_field.hpp"
#include "cps/core/utf8.hpp"
#include "ui/core/app.hpp"

namespace ui {

namespace {

constexpr std::uint32_t kRadioNameAddress = 0x14060;
constexpr std::uint32_t kBluetoothNameAddress = 0x13118;
// Both names are read as one block of this length and then decoded as GB2312 text.
constexpr std::size_t kDeviceNameBytes = 16;

// Trims only `Path`. `Device`, the key that portRecord and serialRadioGone search by, stays as
// enumerated.
std::vector<cps::SerialPort> trimmedPorts(cps::PortEnumerator& enumerator) {
  auto ports = enumerator.list();
  for (auto& p : ports) p.Path = std::string(cps::utf8::trimWhiteSpace(p.Path));
  return ports;
}

// The enumerated record of the device that the port name opens, so that a
// /dev/serial/by-id/… link finds its /dev/ttyACM… record; `Path` stays the name as
// given. A name that no record matches gets a record naming only it.
cps::SerialPort portRecord(const std::vector<cps::SerialPort>& ports, const std::string& name) {
  // A name that cannot be normalized skips the search and counts as not listed. The record then
  // has that name as both `Device` and `Path` and an empty `Kind`, which serialRadioGone takes as
  // a sign that the port was never enumerated.
  auto device = cps::normalizeCOMPort(name);
  auto listed = device ? std::ranges::find(ports, *device, &cps::SerialPort::Device) : ports.end();
  cps::SerialPort record;
  if (listed != ports.end()) record = *listed;
  else record.Device = name;
  record.Path = name;
  return record;
}

Json bootstrapRecord(const std::string& version, const Status& status, bool bluetoothAvailable) {
  return {
      {"version", version},
      {"platform", cps::platformName()},
      {"architecture", cps::architectureName()},
      {"bluetoothAvailable", bluetoothAvailable},
      {"officialVersion", "8.01.49"},
      {"englishVersion", "8.02.16"},
      {"bootVersion", "8.01.10"},
      {"channelCount", cps::kChannelCount},
      {"steps", cps::kStepTableHz},
      {"regions", Json(std::vector<cps::RegionInfo>(cps::RegionCatalog().begin(), cps::RegionCatalog().end()))},
      {"status", status},
      {"startupPictureAddress", cps::kStartupPictureAddress},
      {"startupPictureSize", cps::kStartupPictureSize},
      {"resourceStart", cps::kResourceStart},
      {"resourceEnd", cps::kResourceEnd},
      {"resourceWindowBytes", cps::kResourceWindowBytes},
      {"officialResourceBytes", cps::kOfficialResourceBytes},
      {"firmwareBase", cps::kFirmwareBase},
      {"firmwareDeviceEnd", cps::kFirmwareDeviceEnd},
      {"firmwareLimit", cps::kFirmwareLimit},
      {"backupFormat", "talvex-cps-backup-1"},
      {"bootEntryInstructions", "关机后按住 PTT 再开机，看到升级画面后接好数据线，再点「检测升级模式」。"},
  };
}

// A device name block, read unless the call was cancelled meanwhile.
cps::Result<std::string> readDeviceName(const cps::Context& ctx, cps::Radio& radio, std::uint32_t address) {
  auto bytes = radio.ReadBlock(address, kDeviceNameBytes);
  // Checked before the read's own result, so a cancelled call reports the cancellation even when
  // the read failed too.
  CPS_TRY(ctx.err());
  if (!bytes) return cps::fail(bytes.error());
  return cps::DecodeVisibleText(*bytes, "gb2312");
}

// Whether the serial radio of a live serial session has been unplugged.
bool serialRadioGone(const Session& session, const std::vector<cps::SerialPort>& ports) {
  const cps::Radio& radio = *session.radio();
  // Offline projects and Bluetooth sessions have no serial port to lose, so they never count as
  // gone here.
  if (!radio.live() || radio.bluetooth() || session.bluetoothLink()) return false;
  // The link's own report is enough by itself; the port list is consulted only when the link has
  // noticed nothing.
  if (radio.SerialDisconnected()) return true;
  const cps::SerialPort& port = session.port();
  // Absence proves nothing if the port was not in the enumeration at connect time, or if the
  // current enumeration came back empty. The session is kept in both cases.
  if (port.Kind.empty() || ports.empty()) return false;
  auto listed = std::ranges::find(ports, port.Device, &cps::SerialPort::Device);
  if (listed == ports.end()) return true;
  // The same device name can come back with other hardware behind it. Serial number A at connect
  // and B now means the radio is gone; A and an empty one decide nothing, so the session stays.
  return !port.Serial.empty() && !listed->Serial.empty() && port.Serial != listed->Serial;
}

}  // namespace

cps::Result<Json> bootstrap(App& app, const cps::Context&, const EmptyRequest&) {
  // The start-up log shows that the page came up and reached the backend.
  cps::logf("CPS 页面已连接，版本 %s", app.version);
  // Bluetooth counts as available when the dependencies hold a central; no scan or connection is
  // tried here.
  return bootstrapRecord(app.version, app.snapshotStatus(), app.dependencies().bluetoothCentral != nullptr);
}

cps::Result<Json> status(App& app, const cps::Context&, const EmptyRequest&) { return Json(app.snapshotStatus()); }

cps::Result<Json> listPorts(App& app, const cps::Context&, const EmptyRequest&) {
  return Json{{"ports", trimmedPorts(*app.dependencies().portEnumerator)}};
}

cps::Result<Json> pollConnection(App& app, const cps::Context&, const EmptyRequest&) {
  // Enumerated before pollSession takes the App's lock, so a slow listing does not hold up status
  // readers. The check passed to pollSession runs under that lock and therefore must not call back
  // into the App.
  auto ports = trimmedPorts(*app.dependencies().portEnumerator);
  Json result{{"ports", ports}};
  // The page learns of an unplug from the status.
  auto current = app.pollSession([&](const Session& session) { return serialRadioGone(session, ports); });
  // The key is absent while an operation runs or the window is closing; the page then gets the
  // ports alone.
  if (current) result["status"] = *current;
  return result;
}

// The steps depend on their order: the old transport is closed before the new port is opened,
// since both may be the same port, and the session is replaced only after a successful handshake.
// A failure while opening or in the handshake is also kept as the last error and leaves no
// session.
cps::Result<Json> connectRadio(Operation& op, const ConnectRequest& req) {
  App& app = op.app();
  app.setLastError(std::nullopt);
  if (req.port.empty()) return cps::fail(cps::Error::bridge(cps::ErrorCode::PortRequired, "请先选择串口"));
  // closeRadio forgets the session before it closes the transport, so even when this fails the App
  // no longer has the old session.
  if (auto closed = app.closeRadio(); !closed) return cps::fail(cps::errorf("关闭旧连接：%w", closed.error()));

  op.progress(cps::Progress{.Stage = "open", .Message = "打开串口 " + req.port});
  // A copy taken under the App's lock, so that opening and enumerating run without holding it.
  const Dependencies uses = app.dependencies();
  auto opened = uses.openSerial(req.port);
  if (!opened) {
    app.setLastError(opened.error());
    return cps::fail(opened.error());
  }
  auto session = cps::Radio::OpenRadio(opened->link);
  // No session owns the transport yet, so it has to be closed here or the port would stay open.
  if (!session) {
    (void)opened->close();
    app.setLastError(session.error());
    return cps::fail(session.error());
  }
  auto record = portRecord(trimmedPorts(*uses.portEnumerator), req.port);

  // From here on the session carries the close function, and closeRadio, pollSession or the next
  // replaceSession ends the transport.
  Status current = app.replaceSession(std::make_shared<Session>(*session, Transport{.close = opened->close, .port = record}));
  const std::string& appVersion = (*session)->version();
  op.progress(cps::Progress{
                                 .Stage = "done", .Done = 1, .Total = 1, .Message = "应用握手完成，版本 " + appVersion});
  app.logEvent("success", cps::formatMessage("已连接 %s，应用版本 %s", req.port, appVersion));
  (void)app.emit("status", current);
  return Json{{"status", current}, {"writableNote", writableNote(**session)}};
}

cps::Result<Json> disconnectRadio(Operation& op, const EmptyRequest&) {
  App& app = op.app();
  CPS_TRY(app.closeRadio());
  // Taken after the close, so the answer and the event both show the session gone.
  Status current = app.snapshotStatus();
  (void)app.emit("status", current);
  return Json{{"status", current}};
}

cps::Result<Json> readDeviceInfo(Operation& op, const EmptyRequest&) {
  App& app = op.app();
  const cps::Context& ctx = op.context();
  CPS_ASSIGN_OR_RETURN(auto&& session, op.radio());
  cps::Radio& r = *session;
  // An offline project also provides a radio object, but there is no device behind it to ask.
  if (r.offline()) return cps::fail(cps::Error::bridge(cps::ErrorCode::OnlineRadioRequired, "请先连接电台"));

  op.progress(cps::Progress{.Stage = "device", .Total = 3, .Message = "读取名称和信道属性"});
  CPS_ASSIGN_OR_RETURN(auto&& name, readDeviceName(ctx, r, kRadioNameAddress));
  CPS_ASSIGN_OR_RETURN(auto&& bluetoothName, readDeviceName(ctx, r, kBluetoothNameAddress));

  // The two name reads make up the first two of the three steps; counting the channels is the
  // third.
  op.progress(cps::Progress{.Stage = "device", .Done = 2, .Total = 3, .Message = "统计已存信道"});
  CPS_ASSIGN_OR_RETURN(auto&& saved, cps::CountSavedChannels(ctx, r));
  Json info{{"name", name},
            {"bluetoothName", bluetoothName},
            {"savedChannels", saved},
            {"channelSlots", cps::kChannelCount}};
  // The battery level is an extra of Bluetooth links. If it cannot be read, the key is left out
  // and the command still succeeds.
  if (auto link = app.bluetoothLink()) {
    if (auto battery = link->Battery(ctx)) info["battery"] = *battery;
  }
  return info;
}

}  // namespace ui
