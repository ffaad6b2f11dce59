/*
 * Holds the App's current session: it is read, replaced, polled and ended here, and turned into
 * the status that the page shows. Session state is read and changed under `mu`. Ending a session
 * has two stages: dropSessionLocked detaches it under the lock and hands back the transport's
 * close function, which the caller runs after unlocking, so a slow close blocks no status reader.
 */
#include <algorithm>

#include "cps/core/format.hpp"
#include "ui/core/app.hpp"

namespace ui {

Status App::statusLocked() const {
  Status s;
  s.busy = busy.load();
  s.operation = operation;
  s.lastError = lastError;
  // Needs a running operation whose call is known and that has not been declared uncancellable.
  s.cancellable = s.busy && operationCall && cancelNote.empty();
  s.cancelNote = cancelNote;
  // Without a session the fields below keep their defaults; the gate and last-error fields above
  // are filled either way.
  if (!session_) return s;
  const cps::Radio& r = *session_->radio();
  const cps::SerialPort& port = session_->port();
  const cps::Access access = r.access();
  s.connected = true;
  // Offline is tested first, then Bluetooth; what remains is serial.
  s.transport = r.offline() ? "offline" : session_->bluetoothLink() ? "bluetooth" : "serial";
  s.bluetooth = session_->bluetoothPeer();
  s.hiddenUnlocked = session_->hiddenUnlocked();
  s.hiddenUnlockSupported = r.WriteVersionSupported();
  s.aprsTxChannelABSupported = r.AprsTxChannelABSupported();
  s.port = port.Path;
  s.device = port.Device;
  s.kind = port.Kind;
  s.vid = port.VID;
  s.pid = port.PID;
  s.product = port.Product;
  s.version = r.version();
  s.passwordValid = access.PasswordValid;
  s.startLockFlag = r.startLockFlag();
  s.paramsVersion = r.paramsVersion();
  s.authenticated = access.Authenticated;
  s.authenticationRequired = r.AuthenticationRequired();
  s.authenticationSupported = r.AuthenticationSupported();
  s.writeVersionSupported = r.WriteVersionSupported();
  s.rebootSupported = r.RebootSupported();
  s.canWrite = access.CanWrite;
  s.normalRadio = port.NormalRadio;
  s.offline = r.offline();
  const OfflineProject& project = session_->project();
  s.project = project.name;
  if (project.envelope) s.projectSha256 = project.envelope->SHA256;
  if (r.offline()) {
    const DATChanges changes = session_->changes();
    // Compares change counters, not contents: with 5 saved, a counter of 5 means unchanged and 6
    // means changed, even if the bytes were put back.
    s.projectChanged = r.memoryChanges() != changes.saved;
    s.projectExported = changes.exported;
  }
  return s;
}

Status App::snapshotStatus() {
  std::lock_guard lock(mu);
  return statusLocked();
}

bool App::radioLocked() const { return session_ != nullptr; }

std::shared_ptr<Session> App::currentSession() {
  std::lock_guard lock(mu);
  return session_;
}

cps::SerialPort App::currentPort() {
  std::lock_guard lock(mu);
  return session_ ? session_->port() : cps::SerialPort{};
}

std::string App::portInUse() {
  std::lock_guard lock(mu);
  return session_ && session_->radio()->live() ? session_->port().Path : std::string();
}

App::CloseFunction App::dropSessionLocked() {
  // Emptied before the close function is taken, so a second call finds no session and returns
  // nothing to close.
  const std::shared_ptr<Session> ended = std::exchange(session_, nullptr);
  return ended ? ended->takeClose() : nullptr;
}

cps::Result<void> App::closeRadio() {
  CloseFunction close;
  {
    std::lock_guard lock(mu);
    close = dropSessionLocked();
  }
  // The session is already gone at this point, so an error from here reports only the transport's
  // close.
  if (close) return close();
  return {};
}

Status App::replaceSession(std::shared_ptr<Session> next) {
  CloseFunction close;
  Status current;
  {
    std::lock_guard lock(mu);
    // Dropping, installing and taking the status share one lock, so no reader sees the gap between
    // the two sessions.
    close = dropSessionLocked();
    session_ = std::move(next);
    current = statusLocked();
  }
  if (close) (void)close();
  return current;
}

std::optional<Status> App::pollSession(const std::function<bool(const Session&)>& gone) {
  CloseFunction close;
  Status current;
  {
    std::lock_guard lock(mu);
    // A running operation may be using the radio, so the session is left alone until the gate is
    // open.
    if (busy.load() || closing) return std::nullopt;
    // `gone` is called with `mu` held, so it must not call App methods that lock it.
    if (session_ && gone(*session_)) close = dropSessionLocked();
    current = statusLocked();
  }
  // A serial close may drain for a while; status readers must not wait for it.
  if (close) (void)close();
  return current;
}

bool App::hiddenAllowed(const std::shared_ptr<cps::Radio>& session) {
  std::lock_guard lock(mu);
  // Compares the radio itself, so an unlock never carries over to a session opened later.
  return session != nullptr && session_ && session == session_->radio() && session_->hiddenUnlocked();
}

cps::Result<void> App::checkHiddenWrite(const std::shared_ptr<cps::Radio>& session, const cps::Region& region,
                                        std::span<const std::uint8_t> before, std::span<const std::uint8_t> target) {
  // Writing identical bytes needs no unlock. hiddenAllowed locks `mu`, so callers must not hold
  // it.
  if (!region.Policy.NeedsHiddenUnlock || std::ranges::equal(before, target) || hiddenAllowed(session)) return {};
  return cps::fail(cps::Error::bridge(cps::ErrorCode::HiddenUnlockRequired, "请先使用机身特殊设置口令认证隐藏功能"));
}

cps::Result<Status> App::unlockHidden(const std::shared_ptr<cps::Radio>& session) {
  std::lock_guard lock(mu);
  // The check and the unlock share one lock, so the session cannot be replaced between them.
  if (!session_ || session_->radio() != session) {
    return cps::fail(cps::Error::bridge(cps::ErrorCode::NotConnected, "当前电台会话已关闭"));
  }
  session_->unlockHidden();
  return statusLocked();
}

bool App::AllowClose(const cps::Context& ctx) {
  // With its context already done, the call lets the window close and leaves the session as it is.
  if (ctx.done()) return true;
  if (busy.load()) {
    (void)emit("closing-blocked", Json{{"message", "操作尚未结束。请等待完成或点击取消后再关闭窗口。"}});
    return false;
  }
  bool first = false;
  {
    std::lock_guard lock(mu);
    // Only the first call closes the radio; repeated requests just return true. Once set,
    // `closing` also stops pollSession.
    first = !closing;
    closing = true;
  }
  if (first) (void)closeRadio();
  return true;
}

}  // namespace ui
