#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "ble/device.hpp"
#include "ble/link.hpp"
#include "cps/channels/channel_codec.hpp"
#include "cps/core/context.hpp"
#include "cps/core/error.hpp"
#include "cps/link/link.hpp"
#include "cps/session/radio.hpp"
#include "cps/link/serial_port.hpp"
#include "cps/link/port_monitor.hpp"
#include "cps/link/serial_ports.hpp"
#include "cps/channels/dat_project.hpp"
#include "ui/channels/channel_grid.hpp"
#include "ui/channels/channels.hpp"
#include "ui/connection/connection.hpp"
#include "ui/core/journal.hpp"
#include "ui/core/operation.hpp"
#include "ui/core/file_dialogs.hpp"
#include "ui/core/json.hpp"
#include "ui/regions/region_transaction.hpp"
#include "ui/regions/regions.hpp"
#include "ui/core/dependencies.hpp"
#include "ui/core/request.hpp"
#include "ui/core/session.hpp"
#include "ui/core/staged.hpp"
#include "ui/connection/security.hpp"
#include "ui/core/shell.hpp"

namespace ui {

class App;

// cancelOperation's argument: the operation the caller saw running, when it names one; an
// operation that has taken the gate since is left alone.
struct CancelOperationRequest {
  std::string operation;
  static constexpr auto fields() { return std::tuple{field("operation", &CancelOperationRequest::operation)}; }
};

// The backend application object; one per process. Command handlers live in the
// area files beside this one (connection, files, regions, channels, ...).
class App {
 public:
  explicit App(std::string version, Dependencies dependencies = systemDependencies());

  using CloseFunction = std::function<cps::Result<void>()>;

  // ---- bridge dispatch ----
  // Takes the busy gate under the operation's display name; the gate is released
  // when the returned operation goes out of scope.
  cps::Result<Operation> begin(const cps::Context& ctx, const std::string& operationName);
  void setLastError(const std::optional<cps::Error>& error);
  cps::Result<void> emit(std::string_view event, const Json& payload);
  // Keeps the entry in the journal and sends it to the page as `journal`.
  void logEvent(std::string_view level, std::string_view message);
  Journal& journal() { return journal_; }
  cps::Result<std::shared_ptr<Shell>> window();
  // cancelOperation: stops the operation that holds the busy gate, whichever call
  // started it; not behind the gate itself.
  cps::Result<Json> cancelOperation(const cps::Context& ctx, const CancelOperationRequest& req);

  // ---- window hosting ----
  void Attach(std::shared_ptr<Shell> window);
  void TitleBarChanged(const TitleBarInfo& info);
  void setTitleBarDrag(Shell& window, double height);
  // window.info
  cps::Result<Json> windowTitleBar(const cps::Context& ctx, const EmptyRequest& req);

  // ---- connection lifecycle ----
  // Asked by the shell when the window is about to close; false keeps it open.
  bool AllowClose(const cps::Context& ctx);
  // Sends `portsChanged` whenever `monitor` reports a serial port that appeared or went
  // away, for as long as the App lives (connection/port_watch.cpp). A monitor that
  // cannot start is logged and dropped.
  void watchPorts(std::unique_ptr<cps::PortMonitor> monitor);

  // ---- status and connection lifecycle (connection.cpp, regions.cpp) ----
  cps::Result<Json> bootstrap(const cps::Context& ctx, const EmptyRequest& req);
  cps::Result<Json> status(const cps::Context& ctx, const EmptyRequest& req);
  cps::Result<Json> listPorts(const cps::Context& ctx, const EmptyRequest& req);
  cps::Result<Json> pollConnection(const cps::Context& ctx, const EmptyRequest& req);
  cps::Result<Json> connectRadio(const cps::Context& ctx, const ConnectRequest& req);
  cps::Result<Json> disconnectRadio(const cps::Context& ctx, const EmptyRequest& req);
  cps::Result<Json> readDeviceInfo(const cps::Context& ctx, const EmptyRequest& req);
  cps::Result<Json> readRegion(const cps::Context& ctx, const RegionReadRequest& req);
  // Ends the session and closes its transport; returns the transport's close error.
  cps::Result<void> closeRadio();
  Status snapshotStatus();

  // ---- channel storage (channels.cpp) ----
  cps::Result<Json> readChannels(const cps::Context& ctx, const EmptyRequest& req);
  cps::Result<Json> saveChannel(const cps::Context& ctx, const cps::ChannelEdit& edit);
  cps::Result<Json> deleteChannel(const cps::Context& ctx, const DeleteChannelRequest& req);

  // ---- channel grid (channel_grid.cpp, channel_copy.cpp) ----
  cps::Result<Json> readChannelGrid(const cps::Context& ctx, const EmptyRequest& req);
  cps::Result<Json> previewChannelGrid(const cps::Context& ctx, const ChannelGridRequest& req);
  cps::Result<Json> previewChannelCopy(const cps::Context& ctx, const ChannelCopyRequest& req);

  // ---- offline DAT projects (channel_csv.cpp, dat_commands.cpp) ----
  // Makes `project` the session, as opening a radio does: the previous session, its
  // link and everything staged for it go; the link is closed after the swap. Returns
  // the new status.
  Status installOfflineProject(std::shared_ptr<cps::Radio> project, const std::string& name,
                               std::optional<cps::DATEnvelope> envelope);
  // After an export of `session`'s regions as they were at `changes`: the project holds
  // nothing unexported unless it changed since. Returns the status.
  Status markDATExported(const std::shared_ptr<cps::Radio>& session, std::uint64_t changes);

  // ---- local files (files.cpp) ----
  // Stores the bytes at the chosen path (cps::writePrivateFile, cps::saveBackupFile, ...).
  using FileWriter = std::function<cps::Result<void>(const std::string& path, std::span<const std::uint8_t> bytes)>;
  // Lets the user choose a file and reads it under the use's size limit.
  cps::Result<FileHost::ReadResult> inputFile(const cps::Context& ctx, const OpenFileUse& use);
  // Lets the user choose where to save; nothing is written until the returned function
  // is called. `mandatoryBackup` marks the backup that must precede a resource write.
  cps::Result<FileHost::SaveResult> outputFile(const cps::Context& ctx, const SaveFileUse& use,
                                               const std::string& defaultName, FileWriter write,
                                               bool mandatoryBackup = false);

  // ---- region write transactions (region_transaction*.cpp, region_commands.cpp,
  //      hidden_unlock.cpp, reboot.cpp) ----
  // Reads whole regions (auxiliary ones allowed), emitting `progress` under `stage`.
  cps::Result<cps::RegionData> readRegions(const cps::Context& ctx, cps::Radio& radio, std::span<const std::string> ids,
                                           std::string_view stage);
  // Stages the one pending transaction that turns the regions into `targets` (region id
  // to complete contents) and returns its preview. A `baseline` entry is used as the
  // region's current contents instead of reading it (and is what admits a calibration
  // target); `spans` are the changed pieces of a `channels` target.
  cps::Result<TransactionPreview> previewRegionDataWithChannels(const cps::Context& ctx,
                                                                const std::shared_ptr<cps::Radio>& session,
                                                                const cps::RegionData& targets,
                                                                const cps::RegionData& baseline,
                                                                std::span<const cps::Region> spans);
  cps::Result<TransactionPreview> previewRegionData(const cps::Context& ctx, const std::shared_ptr<cps::Radio>& session,
                                                    const cps::RegionData& targets);
  cps::Result<Json> previewRegionWrite(const cps::Context& ctx, const RegionPreviewRequest& req);
  cps::Result<Json> previewRegionTransaction(const cps::Context& ctx, const TransactionPreviewRequest& req);
  cps::Result<Json> writeRegionTransaction(const cps::Context& ctx, const TransactionWriteRequest& req);
  cps::Result<Json> unlockHidden(const cps::Context& ctx, const HiddenUnlockRequest& req);
  cps::Result<Json> rebootRadio(const cps::Context& ctx, const RebootRequest& req);
  // Whether the hidden settings are unlocked for `session`, which must be the current one.
  bool hiddenAllowed(const std::shared_ptr<cps::Radio>& session);
  // A change of a region whose policy needs the unlock fails without it; anything else,
  // or no change, passes.
  cps::Result<void> checkHiddenWrite(const std::shared_ptr<cps::Radio>& session, const cps::Region& region,
                                     std::span<const std::uint8_t> before, std::span<const std::uint8_t> target);

  // ---- backups and restore (ui/maintenance) ----
  // The session's serial port record; all empty without a serial session.
  cps::SerialPort currentPort();

  // ---- device authentication and passwords (security.cpp) ----
  cps::Result<Json> authenticate(const cps::Context& ctx, const AuthenticateRequest& req);
  cps::Result<Json> changeStartupPassword(const cps::Context& ctx, const StartupPasswordRequest& req);
  cps::Result<Json> changeProgrammingPassword(const cps::Context& ctx, const ProgrammingPasswordRequest& req);
  // Closes the session and emits the resulting `status`, which it returns.
  Status closeCredentialSession();
  // Closes the session after a rejected password, a failed verification or any error
  // that may have modified the device; keeps it otherwise.
  void closeAfterCredentialFailure(const cps::Error& error);

  // ---- firmware ----
  // The serial port of a live session; empty without one.
  std::string portInUse();

  // ---- Bluetooth sessions (bluetooth/bluetooth_session.cpp) ----
  // Replaces the devices of the last scan.
  void setBluetoothDevices(const std::vector<ble::Device>& devices);
  // A device of the last scan by its upper-case address, if no session is open;
  // `radio_connected` or `ble_device_required` otherwise.
  cps::Result<ble::Device> bluetoothDeviceToConnect(const std::string& address);
  // Makes the handshaken session over `link` the current one and watches the link; the
  // status after it.
  Status adoptBluetoothSession(std::shared_ptr<cps::Radio> session, std::shared_ptr<ble::Link> link,
                               const ble::Device& device);
  std::shared_ptr<ble::Link> bluetoothLink();

  // ---- staging ----
  // The slot of a flow whose staging outlives connections (a chosen backup, firmware,
  // resource file or picture).
  template <class T>
  Staged<T>& processStaged() {
    return processStaged_.slot<T>();
  }

  // ---- dependencies ----
  // Changes what the application reaches the world through, under its lock.
  void configure(const std::function<void(Dependencies&)>& change);
  Dependencies dependencies() const;

  const std::string version;

 private:
  friend class AppAccess;
  friend class Operation;

  void finishBusy();
  // The current session, or `not_connected`; read-only and offline sessions included.
  // Commands reach them through their Operation.
  cps::Result<std::shared_ptr<cps::Radio>> requireRadio();
  // The current session if it may write, else `not_connected` or `read_only`.
  cps::Result<std::shared_ptr<cps::Radio>> requireWritableRadio();
  // The current session, if any; what it staged goes with it.
  std::shared_ptr<Session> currentSession();
  // Sends `status` when an operation has changed the offline project since the last one.
  void reportDATChange();
  cps::Result<cps::Context> holdOperation(std::string reason);

  // ---- connection lifecycle; callers hold mu ----
  Status statusLocked() const;
  bool radioLocked() const;
  // Forgets the session, and with it what was staged for it; returns the transport's close.
  CloseFunction dropSessionLocked();
  // Whether the serial radio of the session has been unplugged.
  bool radioGoneLocked(const std::vector<cps::SerialPort>& ports) const;
  // Waits for `link` to die, closes it and, while it is still current, ends the session
  // and tells the page why.
  void watchBluetooth(std::stop_token stop, const std::shared_ptr<ble::Link>& link);

  mutable std::mutex mu;
  Dependencies deps_;
  Journal journal_;
  std::shared_ptr<Shell> win;
  double dragHeight = 0;
  std::shared_ptr<Session> session_;
  std::string operation;
  // The call of the running operation, which cancelOperation cancels; absent when idle.
  std::optional<cps::Context> operationCall;
  // Why the running operation may no longer be stopped; empty while it may.
  std::string cancelNote;
  std::string lastError;
  bool closing = false;
  std::atomic<bool> busy{false};
  // Taking the gate with its `busy` event and releasing it with its own are one step
  // each, so that the events arrive in the order the gate changed.
  std::mutex gateOrder;
  StagedStore processStaged_;
  std::map<std::string, ble::Device> bleDevices;
  // Stops before the members above go, which its calls use.
  std::unique_ptr<cps::PortMonitor> portMonitor;
  // Last, so that it stops before the members it uses go.
  std::jthread bleWatcher;
};

// Turns any error into what the page receives: the dialog-cancelled error, the bridge
// error it wraps, a coded error's code, `timeout` or `operation_failed`.
cps::Error bridgeError(const cps::Error& error);

// Every bridge command: the application's own, then each area's (`bind…Commands` in
// the area's folder, called from bindings.cpp).
CommandTable Bindings(App& app);

}  // namespace ui
