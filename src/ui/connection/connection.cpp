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
constexpr std::size_t kDeviceNameBytes = 16;

cps::Error notConnected() { return cps::Error::bridge("not_connected", "电台尚未连接"); }

std::vector<cps::SerialPort> trimmedPorts(cps::PortEnumerator& enumerator) {
  auto ports = enumerator.list();
  for (auto& p : ports) p.Path = std::string(cps::utf8::trimWhiteSpace(p.Path));
  return ports;
}

// The enumerated record of the device that the port name opens, so that a
// /dev/serial/by-id/… link finds its /dev/ttyACM… record; `Path` stays the name as
// given. A name that no record matches gets a record naming only it.
cps::SerialPort portRecord(const std::vector<cps::SerialPort>& ports, const std::string& name) {
  auto device = cps::normalizeCOMPort(name);
  auto listed = device ? std::ranges::find(ports, *device, &cps::SerialPort::Device) : ports.end();
  cps::SerialPort record;
  if (listed != ports.end()) record = *listed;
  else record.Device = name;
  record.Path = name;
  return record;
}

Json bootstrapRecord(const std::string& version, const Status& status) {
  return {
      {"version", version},
      {"platform", cps::platformName()},
      {"architecture", cps::architectureName()},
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
  CPS_TRY(ctx.err());
  if (!bytes) return cps::fail(bytes.error());
  return cps::DecodeVisibleText(*bytes, "gb2312");
}

}  // namespace

std::string writableNote(const cps::Radio& radio) {
  if (radio.offline()) return "离线 DAT 工程可编辑并导出，不会写入设备";
  const cps::Access access = radio.access();
  if (access.CanWrite) return "APP 版本允许写入；凭据区域需在认证页修改";
  if (radio.live() && access.PasswordValid == 1 && !access.Authenticated) {
    return "设备已设置编程密码，请先在认证页完成认证";
  }
  if (access.PasswordValid > 1) {
    return cps::formatMessage("设备返回未知的密码访问状态 0x%02X；不会发送猜测密码", access.PasswordValid);
  }
  if (!cps::isWriteCapableVersion(radio.version())) return "当前版本只允许读取，写频支持 8.01.xx 和 8.02.xx";
  return "当前应用状态不允许写入";
}

Status App::statusLocked() const {
  Status s;
  s.busy = busy.load();
  s.operation = operation;
  s.lastError = lastError;
  s.cancellable = s.busy && operationCall && cancelNote.empty();
  s.cancelNote = cancelNote;
  if (!session_) return s;
  const cps::Radio& r = *session_->radio();
  const cps::SerialPort& port = session_->port();
  const cps::Access access = r.access();
  s.connected = true;
  s.transport = r.offline() ? "offline" : session_->bluetoothLink() ? "bluetooth" : "serial";
  s.bluetooth = session_->bluetoothPeer();
  s.hiddenUnlocked = session_->hiddenUnlocked();
  s.hiddenUnlockSupported = r.WriteVersionSupported();
  s.aprsTxChannelABSupported = r.AprsTxChannelABSupported();
  s.port = port.Path;
  s.device = port.Device;
  s.kind = port.Kind;
  s.vid = port.VID;
  s.pid = port.PID;
  s.product = port.Product;
  s.version = r.version();
  s.passwordValid = access.PasswordValid;
  s.startLockFlag = r.startLockFlag();
  s.paramsVersion = r.paramsVersion();
  s.authenticated = access.Authenticated;
  s.authenticationRequired = r.AuthenticationRequired();
  s.authenticationSupported = r.AuthenticationSupported();
  s.writeVersionSupported = r.WriteVersionSupported();
  s.rebootSupported = r.RebootSupported();
  s.canWrite = access.CanWrite;
  s.normalRadio = port.NormalRadio;
  s.offline = r.offline();
  const OfflineProject& project = session_->project();
  s.project = project.name;
  if (project.envelope) s.projectSha256 = project.envelope->SHA256;
  if (r.offline()) {
    const DATChanges changes = session_->changes();
    s.projectChanged = r.memoryChanges() != changes.saved;
    s.projectExported = changes.exported;
  }
  return s;
}

Status App::snapshotStatus() {
  std::lock_guard lock(mu);
  return statusLocked();
}

bool App::radioLocked() const { return session_ != nullptr; }

cps::Result<std::shared_ptr<cps::Radio>> App::requireRadio() {
  std::lock_guard lock(mu);
  if (!radioLocked()) return cps::fail(notConnected());
  return session_->radio();
}

std::shared_ptr<Session> App::currentSession() {
  std::lock_guard lock(mu);
  return session_;
}

cps::SerialPort App::currentPort() {
  std::lock_guard lock(mu);
  return session_ ? session_->port() : cps::SerialPort{};
}

std::string App::portInUse() {
  std::lock_guard lock(mu);
  return session_ && session_->radio()->live() ? session_->port().Path : std::string();
}

cps::Result<std::shared_ptr<cps::Radio>> App::requireWritableRadio() {
  auto current = requireRadio();
  if (!current) return current;
  if (!(*current)->access().CanWrite) {
    return cps::fail(cps::Error::bridge(
        "read_only", cps::formatMessage("当前应用版本或锁定状态不允许写入：%s", writableNote(**current))));
  }
  return current;
}

App::CloseFunction App::dropSessionLocked() {
  const std::shared_ptr<Session> ended = std::exchange(session_, nullptr);
  return ended ? ended->takeClose() : nullptr;
}

cps::Result<void> App::closeRadio() {
  CloseFunction close;
  {
    std::lock_guard lock(mu);
    close = dropSessionLocked();
  }
  if (close) return close();
  return {};
}

bool App::radioGoneLocked(const std::vector<cps::SerialPort>& ports) const {
  if (session_->radio()->SerialDisconnected()) return true;
  const cps::SerialPort& port = session_->port();
  if (port.Kind.empty() || ports.empty()) return false;
  auto listed = std::ranges::find(ports, port.Device, &cps::SerialPort::Device);
  if (listed == ports.end()) return true;
  return !port.Serial.empty() && !listed->Serial.empty() && port.Serial != listed->Serial;
}

cps::Result<Json> App::bootstrap(const cps::Context&, const EmptyRequest&) {
  // The start-up log shows that the page came up and reached the backend.
  cps::logf("CPS 页面已连接，版本 %s", version);
  return bootstrapRecord(version, snapshotStatus());
}

cps::Result<Json> App::status(const cps::Context&, const EmptyRequest&) { return Json(snapshotStatus()); }

cps::Result<Json> App::listPorts(const cps::Context&, const EmptyRequest&) {
  return Json{{"ports", trimmedPorts(*dependencies().portEnumerator)}};
}

cps::Result<Json> App::pollConnection(const cps::Context&, const EmptyRequest&) {
  auto ports = trimmedPorts(*dependencies().portEnumerator);
  Json result{{"ports", ports}};
  CloseFunction close;
  {
    std::lock_guard lock(mu);
    if (busy.load() || closing) return result;
    // The page learns of an unplug from the status below.
    if (session_ && session_->radio()->live() && !session_->radio()->bluetooth() && !session_->bluetoothLink() &&
        radioGoneLocked(ports)) {
      close = dropSessionLocked();
    }
    result["status"] = statusLocked();
  }
  // A serial close may drain for a while; status readers must not wait for it.
  if (close) (void)close();
  return result;
}

cps::Result<Json> App::connectRadio(const cps::Context& ctx, const ConnectRequest& req) {
  auto gate = begin(ctx, "连接电台");
  if (!gate) return cps::fail(gate.error());
  setLastError(std::nullopt);
  if (req.port.empty()) return cps::fail(cps::Error::bridge("port_required", "请先选择串口"));
  if (auto closed = closeRadio(); !closed) return cps::fail(cps::errorf("关闭旧连接：%w", closed.error()));

  (void)emit("progress", Json(cps::Progress{.Stage = "open", .Message = "打开串口 " + req.port}));
  const Dependencies uses = dependencies();
  auto opened = uses.openSerial(req.port);
  if (!opened) {
    setLastError(opened.error());
    return cps::fail(opened.error());
  }
  auto session = cps::Radio::OpenRadio(opened->link);
  if (!session) {
    (void)opened->close();
    setLastError(session.error());
    return cps::fail(session.error());
  }
  auto record = portRecord(trimmedPorts(*uses.portEnumerator), req.port);

  Status current;
  {
    std::lock_guard lock(mu);
    session_ = std::make_shared<Session>(*session, Transport{.close = opened->close, .port = record});
    current = statusLocked();
  }
  const std::string& appVersion = (*session)->version();
  (void)emit("progress", Json(cps::Progress{
                             .Stage = "done", .Done = 1, .Total = 1, .Message = "应用握手完成，版本 " + appVersion}));
  logEvent("success", cps::formatMessage("已连接 %s，应用版本 %s", req.port, appVersion));
  (void)emit("status", current);
  return Json{{"status", current}, {"writableNote", writableNote(**session)}};
}

cps::Result<Json> App::disconnectRadio(const cps::Context& ctx, const EmptyRequest&) {
  auto gate = begin(ctx, "断开电台");
  if (!gate) return cps::fail(gate.error());
  CPS_TRY(closeRadio());
  Status current = snapshotStatus();
  (void)emit("status", current);
  return Json{{"status", current}};
}

cps::Result<Json> App::readDeviceInfo(const cps::Context& ctx, const EmptyRequest&) {
  CPS_ASSIGN_OR_RETURN(auto&& gate, begin(ctx, "读取设备信息"));
  CPS_ASSIGN_OR_RETURN(auto&& session, gate.radio());
  cps::Radio& r = *session;
  if (r.offline()) return cps::fail(cps::Error::bridge("online_radio_required", "请先连接电台"));

  (void)emit("progress", Json(cps::Progress{.Stage = "device", .Total = 3, .Message = "读取名称和信道属性"}));
  auto name = readDeviceName(ctx, r, kRadioNameAddress);
  if (!name) return cps::fail(name.error());
  auto bluetoothName = readDeviceName(ctx, r, kBluetoothNameAddress);
  if (!bluetoothName) return cps::fail(bluetoothName.error());

  (void)emit("progress", Json(cps::Progress{.Stage = "device", .Done = 2, .Total = 3, .Message = "统计已存信道"}));
  CPS_ASSIGN_OR_RETURN(auto&& saved, cps::CountSavedChannels(ctx, r));
  Json info{{"name", *name},
            {"bluetoothName", *bluetoothName},
            {"savedChannels", saved},
            {"channelSlots", cps::kChannelCount}};
  if (auto link = bluetoothLink()) {
    if (auto battery = link->Battery(ctx)) info["battery"] = *battery;
  }
  return info;
}

bool App::AllowClose(const cps::Context& ctx) {
  if (ctx.done()) return true;
  if (busy.load()) {
    (void)emit("closing-blocked", Json{{"message", "操作尚未结束。请等待完成或点击取消后再关闭窗口。"}});
    return false;
  }
  bool first = false;
  {
    std::lock_guard lock(mu);
    first = !closing;
    closing = true;
  }
  if (first) (void)closeRadio();
  return true;
}

}  // namespace ui
