#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "cps/core/context.hpp"
#include "cps/core/error.hpp"
#include "cps/core/progress.hpp"
#include "cps/session/radio.hpp"
#include "ui/core/session.hpp"

namespace ui {

class App;

// One tracked command from taking the busy gate (App::begin) to releasing it, once, at the
// latest when the operation is destroyed, which clears the operation and emits `busy`
// false. A command reaches the session's radio through it, so only behind the gate, and
// reports its progress through it. The session is the one that was current when the gate
// was taken: what it staged can be taken only by an operation of the same session.
class Operation {
 public:
  Operation(Operation&& other) noexcept
      : owner_(other.owner_), app_(std::exchange(other.app_, nullptr)), ctx_(other.ctx_), session_(std::move(other.session_)) {}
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

  // The session's radio, or `not_connected`; read-only and offline sessions included.
  cps::Result<std::shared_ptr<cps::Radio>> radio();
  // The session's radio if it may write, else `not_connected` or `read_only`.
  cps::Result<std::shared_ptr<cps::Radio>> writableRadio();
  // The session, if any, and what it staged.
  std::shared_ptr<Session> session();

  // Stages `item` for the session's next command of its flow. Fails with `stale_preview`
  // `changed` when the session ended while the operation ran (a link died, a disconnect),
  // since nothing could take the item any more; `not_connected` without a session.
  template <class T>
  cps::Result<void> stage(T item, std::string_view changed = kSessionChanged) {
    CPS_TRY(stillCurrent(changed));
    session_->staged<T>().put(std::move(item));
    return {};
  }

  static constexpr std::string_view kSessionChanged = "电台连接已变化，请重新预检";

 private:
  friend class App;
  Operation(App& owner, cps::Context ctx) : owner_(&owner), ctx_(std::move(ctx)) {}
  cps::Result<void> stillCurrent(std::string_view changed);

  App* owner_;
  // Null once the gate is released.
  App* app_ = nullptr;
  cps::Context ctx_;
  // Set when the gate is taken; null when no session was open then.
  std::shared_ptr<Session> session_;
};

}  // namespace ui
