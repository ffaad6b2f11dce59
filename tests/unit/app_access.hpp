#pragma once

#include <mutex>
#include <string>

#include "ui/core/app.hpp"

namespace ui {

// What tests read of App's private state (App befriends this class).
class AppAccess {
 public:
  static std::string lastError(App& app) {
    std::lock_guard lock(app.mu);
    return app.lastError;
  }
  static std::string operation(App& app) {
    std::lock_guard lock(app.mu);
    return app.operation;
  }
  static bool busy(App& app) { return app.busy.load(); }
  static double dragHeight(App& app) {
    std::lock_guard lock(app.mu);
    return app.dragHeight;
  }
  // The gate as another command sees it in the moment after taking it, before the
  // operation's name is stored.
  static void takeGateWithoutName(App& app) { app.busy.store(true); }
  // Makes `radio` the current session, as a connect command would, without the
  // transport or a port record.
  static void useRadio(App& app, std::shared_ptr<cps::Radio> radio, App::CloseFunction close = nullptr) {
    std::lock_guard lock(app.mu);
    app.radio = std::move(radio);
    app.closeLink = std::move(close);
  }
  static bool hasPendingTransaction(App& app) {
    std::lock_guard lock(app.mu);
    return app.pending.transaction.has_value();
  }
};

}  // namespace ui
