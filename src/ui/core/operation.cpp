/*
 * Implements the handle a command holds while it owns the busy gate. `app_` is set only while the
 * gate is held and guards access to the session, while `owner_` stays set after release.
 */
#include "ui/core/operation.hpp"

#include "ui/core/app.hpp"

namespace ui {

Operation& Operation::operator=(Operation&& other) noexcept {
  if (this != &other) {
    // Releases the gate this object still holds before it takes over the other's.
    finish();
    owner_ = other.owner_;
    app_ = std::exchange(other.app_, nullptr);
    ctx_ = other.ctx_;
    session_ = std::move(other.session_);
  }
  return *this;
}

void Operation::finish() {
  // Clearing the pointer first makes a second call, such as the destructor's, do nothing.
  if (App* app = std::exchange(app_, nullptr)) app->finishBusy();
}

void Operation::progress(const cps::Progress& step) const { (void)owner_->emit("progress", Json(step)); }

cps::ProgressCallback Operation::progressSink() const {
  // Captures the application rather than `this`, so the callback still works after the operation
  // is moved or destroyed.
  return [owner = owner_](const cps::Progress& step) { (void)owner->emit("progress", Json(step)); };
}

cps::Result<cps::Context> Operation::runToEnd(std::string reason) {
  if (!app_) return cps::fail(cps::Error::plain("busy gate already released"));
  return app_->holdOperation(std::move(reason));
}

cps::Result<std::shared_ptr<cps::Radio>> Operation::radio() {
  if (!app_) return cps::fail(cps::Error::plain("busy gate already released"));
  return radioOf(session_);
}

std::shared_ptr<Session> Operation::session() { return app_ ? session_ : nullptr; }

cps::Result<std::shared_ptr<cps::Radio>> Operation::writableRadio() {
  if (!app_) return cps::fail(cps::Error::plain("busy gate already released"));
  return writableRadioOf(session_);
}

cps::Result<void> Operation::stillCurrent(std::string_view changed) {
  // Fails first when the gate was released or no session was open, so `app_` is not null below.
  CPS_TRY(radio());
  if (app_->currentSession() != session_) {
    return cps::fail(cps::Error::bridge(cps::ErrorCode::StalePreview, std::string(changed)));
  }
  return {};
}

}  // namespace ui
