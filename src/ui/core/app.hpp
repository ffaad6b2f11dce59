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
#include "cps/channels/dat_project.hpp"
#include "cps/core/context.hpp"
#include "cps/core/error.hpp"
#include "cps/link/port_monitor.hpp"
#include "cps/link/serial_port.hpp"
#include "cps/session/radio.hpp"
#include "ui/core/dependencies.hpp"
#include "ui/core/file_dialogs.hpp"
#include "ui/core/journal.hpp"
#include "ui/core/json.hpp"
#include "ui/core/operation.hpp"
#include "ui/core/request.hpp"
#include "ui/core/session.hpp"
#include "ui/core/shell.hpp"
#include "ui/core/staged.hpp"
#include "ui/core/status.hpp"

namespace ui {

// The backend application object; one per process: the busy gate, the current session,
// the window and the journal. The commands live in the ui areas above this one, each
// registered from its area's table.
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
  // Stops the operation that holds the busy gate, whichever call started it; not behind
  // the gate itself. A non-empty `seen` names the operation the caller saw running: one
  // that has taken the gate since is left alone.
  Json cancelOperation(std::string_view seen);

  // ---- window hosting ----
  void Attach(std::shared_ptr<Shell> window);
  void TitleBarChanged(const TitleBarInfo& info);
  void setTitleBarDrag(Shell& window, double height);

  // ---- connection lifecycle ----
  // Asked by the shell when the window is about to close; false keeps it open.
  bool AllowClose(const cps::Context& ctx);
  // Sends `portsChanged` whenever `monitor` reports a serial port that appeared or went
  // away, for as long as the App lives (port_watch.cpp). A monitor that
  // cannot start is logged and dropped.
  void watchPorts(std::unique_ptr<cps::PortMonitor> monitor);

  // ---- the session ----
  // Makes `next` the current session: the previous one, its link and everything staged
  // for it go, and its transport is closed after the swap. Returns the new status.
  Status replaceSession(std::shared_ptr<Session> next);
  // Ends the session and closes its transport; returns the transport's close error.
  cps::Result<void> closeRadio();
  // When no operation runs and the window is not closing: ends the session if `gone`
  // says its radio went away (closing it without making status readers wait) and
  // returns the status. Nothing otherwise.
  std::optional<Status> pollSession(const std::function<bool(const Session&)>& gone);
  Status snapshotStatus();
  // Makes `project` the session, as opening a radio does (replaceSession). Returns the
  // new status.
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

  // ---- hidden settings ----
  // Whether the hidden settings are unlocked for `session`, which must be the current one.
  bool hiddenAllowed(const std::shared_ptr<cps::Radio>& session);
  // Unlocks them for `session`, which must still be the current one (else
  // `not_connected`); the status after it.
  cps::Result<Status> unlockHidden(const std::shared_ptr<cps::Radio>& session);
  // A change of a region whose policy needs the unlock fails without it; anything else,
  // or no change, passes.
  cps::Result<void> checkHiddenWrite(const std::shared_ptr<cps::Radio>& session, const cps::Region& region,
                                     std::span<const std::uint8_t> before, std::span<const std::uint8_t> target);

  // ---- backups and restore (ui/maintenance) ----
  // The session's serial port record; all empty without a serial session.
  cps::SerialPort currentPort();

  // ---- firmware ----
  // The serial port of a live session; empty without one.
  std::string portInUse();

  // ---- Bluetooth sessions (bluetooth_session.cpp) ----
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
  // The current session, if any; what it staged goes with it. Commands reach it through
  // their Operation.
  std::shared_ptr<Session> currentSession();
  // Sends `status` when an operation has changed the offline project since the last one.
  void reportDATChange();
  cps::Result<cps::Context> holdOperation(std::string reason);

  // ---- connection lifecycle; callers hold mu ----
  Status statusLocked() const;
  bool radioLocked() const;
  // Forgets the session, and with it what was staged for it; returns the transport's close.
  CloseFunction dropSessionLocked();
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

}  // namespace ui
