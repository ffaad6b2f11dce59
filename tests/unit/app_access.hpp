#pragma once

#include <mutex>
#include <string>

#include "ui/core/app.hpp"
#include "ui/regions/region_transaction.hpp"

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
  static cps::Result<std::shared_ptr<cps::Radio>> radio(App& app) { return radioOf(app.currentSession()); }
  static cps::Result<std::shared_ptr<cps::Radio>> writableRadio(App& app) { return writableRadioOf(app.currentSession()); }
  static std::shared_ptr<Session> session(App& app) { return app.currentSession(); }
  static double dragHeight(App& app) {
    std::lock_guard lock(app.mu);
    return app.dragHeight;
  }
  // The gate as another command sees it in the moment after taking it, before the
  // operation's name is stored.
  static void takeGateWithoutName(App& app) { app.busy.store(true); }
  // Makes `radio` the current session without the transport or a port record, as a new
  // connection does: it starts with nothing staged.
  static void useRadio(App& app, std::shared_ptr<cps::Radio> radio, App::CloseFunction close = nullptr) {
    auto next = std::make_shared<Session>(std::move(radio), Transport{.close = std::move(close)});
    std::lock_guard lock(app.mu);
    app.session_ = std::move(next);
  }
  static bool hasPendingTransaction(App& app) {
    auto session = app.currentSession();
    return session && session->staged<PendingTransaction>().get().has_value();
  }
};

}  // namespace ui
