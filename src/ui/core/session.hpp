#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ble/device.hpp"
#include "ble/link.hpp"
#include "cps/channels/dat_project.hpp"
#include "cps/core/error.hpp"
#include "cps/link/serial_port.hpp"
#include "cps/session/radio.hpp"
#include "ui/core/staged.hpp"

namespace ui {

// What became of the offline project's changes, counted as the image counts its changes.
struct DATChanges {
  // The image's change count when the project was opened or created, or last exported.
  std::uint64_t saved = 0;
  // The count that the last `status` event carried.
  std::uint64_t reported = 0;
  bool exported = false;
};

// The opened DAT file and the project's name; neither for a connected radio.
struct OfflineProject {
  std::optional<cps::DATEnvelope> envelope;
  std::string name;
};

// How the session reaches its radio.
struct Transport {
  std::function<cps::Result<void>()> close{};
  // The port record shown in the status; for Bluetooth and offline sessions, their own.
  cps::SerialPort port{};
  std::shared_ptr<ble::Link> bluetoothLink{};
  std::optional<ble::Device> bluetoothPeer{};
};

// One connection (or offline project) from its handshake to its end. What the handshake
// fixed does not change; what is staged for it goes with it, so that nothing staged
// for one radio reaches the next.
class Session {
 public:
  Session(std::shared_ptr<cps::Radio> radio, Transport transport, OfflineProject project = {});
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const std::shared_ptr<cps::Radio>& radio() const { return radio_; }
  const cps::SerialPort& port() const { return port_; }
  const std::shared_ptr<ble::Link>& bluetoothLink() const { return bluetoothLink_; }
  const std::optional<ble::Device>& bluetoothPeer() const { return bluetoothPeer_; }
  const OfflineProject& project() const { return project_; }

  // The transport's close, handed out once.
  std::function<cps::Result<void>()> takeClose();

  DATChanges changes() const;
  // After an export of the regions as they were at `changes`.
  void markExported(std::uint64_t changes);
  // Records `now` as the reported change count; whether it differs from the last one.
  bool reportChanges(std::uint64_t now);

  bool hiddenUnlocked() const;
  void unlockHidden();

  // The slot of a flow whose staging belongs to this session.
  template <class T>
  Staged<T>& staged() {
    return staged_.slot<T>();
  }

 private:
  const std::shared_ptr<cps::Radio> radio_;
  const cps::SerialPort port_;
  const std::shared_ptr<ble::Link> bluetoothLink_;
  const std::optional<ble::Device> bluetoothPeer_;
  const OfflineProject project_;

  mutable std::mutex mu_;
  std::function<cps::Result<void>()> close_;
  DATChanges changes_;
  bool hiddenUnlocked_ = false;
  StagedStore staged_;
};

// The session's radio, or `not_connected` without a session; read-only and offline
// sessions included.
cps::Result<std::shared_ptr<cps::Radio>> radioOf(const std::shared_ptr<Session>& session);
// The session's radio if it may write, else `not_connected` or `read_only`.
cps::Result<std::shared_ptr<cps::Radio>> writableRadioOf(const std::shared_ptr<Session>& session);

}  // namespace ui
