#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "ble/device.hpp"
#include "cps/session/radio.hpp"
#include "ui/core/request.hpp"

namespace ui {

// What the page learns about the connection, after every change and on every poll.
struct Status {
  bool connected = false;
  std::string transport;  // "serial", "bluetooth", "offline"; empty when disconnected
  std::optional<ble::Device> bluetooth;
  bool hiddenUnlocked = false;
  bool hiddenUnlockSupported = false;
  bool aprsTxChannelABSupported = false;
  std::string port;
  std::string device;
  std::string kind;
  std::string vid;
  std::string pid;
  std::string product;
  std::string version;
  std::uint8_t passwordValid = 0;
  std::uint8_t startLockFlag = 0;
  std::uint8_t paramsVersion = 0;
  bool authenticated = false;
  bool authenticationRequired = false;
  bool authenticationSupported = false;
  bool writeVersionSupported = false;
  bool rebootSupported = false;
  bool canWrite = false;
  bool normalRadio = false;
  bool offline = false;
  std::string project;
  std::string projectSha256;
  // Offline sessions only: whether the project changed since it was opened, created or
  // last exported, and whether it has been exported.
  std::optional<bool> projectChanged;
  std::optional<bool> projectExported;
  bool busy = false;
  std::string operation;
  std::string lastError;
  // Whether cancelOperation may stop the running operation, and why not when it may not.
  bool cancellable = false;
  std::string cancelNote;

  static constexpr auto fields() {
    return std::tuple{
        field("connected", &Status::connected),
        field("transport", &Status::transport, cps::kOmitEmpty),
        field("bluetooth", &Status::bluetooth, cps::kOmitEmpty),
        field("hiddenUnlocked", &Status::hiddenUnlocked),
        field("hiddenUnlockSupported", &Status::hiddenUnlockSupported),
        field("aprsTxChannelABSupported", &Status::aprsTxChannelABSupported),
        field("port", &Status::port),
        field("device", &Status::device),
        field("kind", &Status::kind),
        field("vid", &Status::vid),
        field("pid", &Status::pid),
        field("product", &Status::product),
        field("version", &Status::version),
        field("passwordValid", &Status::passwordValid),
        field("startLockFlag", &Status::startLockFlag),
        field("paramsVersion", &Status::paramsVersion),
        field("authenticated", &Status::authenticated),
        field("authenticationRequired", &Status::authenticationRequired),
        field("authenticationSupported", &Status::authenticationSupported),
        field("writeVersionSupported", &Status::writeVersionSupported),
        field("rebootSupported", &Status::rebootSupported),
        field("canWrite", &Status::canWrite),
        field("normalRadio", &Status::normalRadio),
        field("offline", &Status::offline),
        field("project", &Status::project),
        field("projectSha256", &Status::projectSha256),
        field("projectChanged", &Status::projectChanged, cps::kOmitEmpty),
        field("projectExported", &Status::projectExported, cps::kOmitEmpty),
        field("busy", &Status::busy),
        field("operation", &Status::operation),
        field("lastError", &Status::lastError),
        field("cancellable", &Status::cancellable),
        field("cancelNote", &Status::cancelNote, cps::kOmitEmpty),
    };
  }
};

// Explains whether and why the session may write.
std::string writableNote(const cps::Radio& radio);

}  // namespace ui
