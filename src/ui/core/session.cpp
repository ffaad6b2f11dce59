/*
 * Guards what changes during a session (close function, change counts, unlock flag) with one
 * mutex; what the handshake fixed is const and read without it. Commands reach the radio through
 * radioOf, or through writableRadioOf, which adds the access check to it. Both return an error for
 * a null session.
 */
#include "ui/core/session.hpp"

#include <utility>

#include "cps/core/format.hpp"
#include "ui/core/status.hpp"

namespace ui {

namespace {

// With both counts starting at the image's own, say 5, a first reportChanges(5) returns false.
DATChanges openingChanges(const cps::Radio& radio) {
  if (!radio.offline()) return {};
  const std::uint64_t changes = radio.memoryChanges();
  return {.saved = changes, .reported = changes};
}

cps::Error notConnected() { return cps::Error::bridge(cps::ErrorCode::NotConnected, "电台尚未连接"); }

}  // namespace

cps::Result<std::shared_ptr<cps::Radio>> radioOf(const std::shared_ptr<Session>& session) {
  if (!session) return cps::fail(notConnected());
  return session->radio();
}

cps::Result<std::shared_ptr<cps::Radio>> writableRadioOf(const std::shared_ptr<Session>& session) {
  auto current = radioOf(session);
  if (!current) return current;
  if (!(*current)->access().CanWrite) {
    return cps::fail(cps::Error::bridge(
        cps::ErrorCode::ReadOnly, cps::formatMessage("当前应用版本或锁定状态不允许写入：%s", writableNote(**current))));
  }
  return current;
}

// `changes_` is initialised from `radio_`, since the parameter is already moved from; `radio_`
// must stay declared before it.
Session::Session(std::shared_ptr<cps::Radio> radio, Transport transport, OfflineProject project)
    : radio_(std::move(radio)),
      port_(std::move(transport.port)),
      bluetoothLink_(std::move(transport.bluetoothLink)),
      bluetoothPeer_(std::move(transport.bluetoothPeer)),
      project_(std::move(project)),
      close_(std::move(transport.close)),
      changes_(openingChanges(*radio_)) {}

// Of two racing callers one gets the function, the other an empty one it must test before calling.
std::function<cps::Result<void>()> Session::takeClose() {
  std::lock_guard lock(mu_);
  return std::exchange(close_, nullptr);
}

DATChanges Session::changes() const {
  std::lock_guard lock(mu_);
  return changes_;
}

void Session::markExported(std::uint64_t changes) {
  std::lock_guard lock(mu_);
  changes_.saved = changes;
  changes_.exported = true;
}

bool Session::reportChanges(std::uint64_t now) {
  std::lock_guard lock(mu_);
  return std::exchange(changes_.reported, now) != now;
}

bool Session::hiddenUnlocked() const {
  std::lock_guard lock(mu_);
  return hiddenUnlocked_;
}

void Session::unlockHidden() {
  std::lock_guard lock(mu_);
  hiddenUnlocked_ = true;
}

}  // namespace ui
