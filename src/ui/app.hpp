#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "cps/context.hpp"
#include "cps/error.hpp"
#include "cps/link.hpp"
#include "cps/radio.hpp"
#include "cps/serial_port.hpp"
#include "ui/json.hpp"
#include "ui/shell.hpp"

namespace ui {

// Staged files and previews between a choose/preview command and its write command.
// Fields for flows that are not built yet are added together with those flows.
struct PendingFiles {
};

// The backend application object; one per process. Command handlers live in the
// area files beside this one (connection, files, regions, channels, ...).
class App {
 public:
  explicit App(std::string version);

  using EventSink = std::function<cps::Result<void>(std::string_view event, const Json& payload)>;
  using CloseFunction = std::function<cps::Result<void>()>;
  // Finishes a busy operation; runs once, on every way out of the command.
  using Finish = std::function<void()>;

  // ---- bridge dispatch ----
  cps::Result<Finish> begin(const cps::Context& ctx, const std::string& operation);
  void setLastError(const std::optional<cps::Error>& error);
  cps::Result<void> emit(std::string_view event, const Json& payload);
  void logEvent(std::string_view level, std::string_view message);
  cps::Result<std::shared_ptr<Shell>> window();

  // ---- window hosting ----
  void Attach(std::shared_ptr<Shell> window);

  const std::string version;
  std::shared_ptr<FileHost> files;
  EventSink events;

 private:
  friend class AppAccess;

  mutable std::mutex mu;
  std::shared_ptr<Shell> win;
  double dragHeight = 0;
  std::shared_ptr<cps::Radio> hiddenUnlock;
  std::shared_ptr<cps::Radio> radio;
  CloseFunction closeLink;
  cps::SerialPort port;
  std::string operation;
  std::string lastError;
  bool closing = false;
  std::atomic<bool> busy{false};
  PendingFiles pending;
};

// Turns any error into what the page receives: the dialog-cancelled error, the bridge
// error it wraps, a coded error's code, `timeout` or `operation_failed`.
cps::Error bridgeError(const cps::Error& error);

// The 67 bridge commands.
CommandTable Bindings(App& app);

}  // namespace ui
