#pragma once

#include <memory>
#include <string>
#include <utility>

#include "cps/core/context.hpp"
#include "cps/core/error.hpp"
#include "cps/core/progress.hpp"
#include "cps/session/radio.hpp"

namespace ui {

class App;
class Session;

// One tracked command from taking the busy gate (App::begin) to releasing it, once, at the
// latest when the operation is destroyed, which clears the operation and emits `busy`
// false. A command reaches the session's radio through it, so only behind the gate, and
// reports its progress through it.
class Operation {
 public:
  Operation(Operation&& other) noexcept
      : owner_(other.owner_), app_(std::exchange(other.app_, nullptr)), ctx_(other.ctx_) {}
  Operation& operator=(Operation&& other) noexcept;
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;
  ~Operation() { finish(); }

  void finish();

  // The application that granted the gate, and the call the operation runs for.
  App& app() const { return *owner_; }
  const cps::Context& context() const { return ctx_; }

  // Sends `step` to the page as a `progress` event.
  void progress(const cps::Progress& step) const;
  // `progress` as the callback that the radio layer's long reads and writes report to.
  cps::ProgressCallback progressSink() const;

  // From here on the operation runs to its end: cancelOperation refuses with `reason`
  // (sent to the page as `uncancellable`), and the returned context, which no cancellation reaches,
  // replaces the call's. Fails with the cancellation when the call was cancelled before.
  cps::Result<cps::Context> runToEnd(std::string reason);

  // The current session's radio, or `not_connected`; read-only and offline sessions included.
  cps::Result<std::shared_ptr<cps::Radio>> radio();
  // The current session's radio if it may write, else `not_connected` or `read_only`.
  cps::Result<std::shared_ptr<cps::Radio>> writableRadio();
  // The current session, if any, and what it staged.
  std::shared_ptr<Session> session();

 private:
  friend class App;
  Operation(App& owner, cps::Context ctx) : owner_(&owner), ctx_(std::move(ctx)) {}
  App* owner_;
  // Null once the gate is released.
  App* app_ = nullptr;
  cps::Context ctx_;
};

}  // namespace ui
