/*
 * Keeps the staged restore and the current port behind the App mutex and hands out copies.
 */
#include "ui/core/app.hpp"

namespace ui {

cps::SerialPort App::currentPort() {
  std::lock_guard lock(mu);
  return port;
}

void App::stageRestore(PendingRestore restore) {
  std::lock_guard lock(mu);
  pending.restore = std::move(restore);
}

PendingRestore App::pendingRestore() {
  std::lock_guard lock(mu);
  return pending.restore;
}

void App::finishRestore(const std::shared_ptr<const cps::Backup>& restored) {
  std::lock_guard lock(mu);
  // A restore staged in the meantime has another pointer and is left alone.
  if (pending.restore.backup != restored) return;
  pending.restore.backup.reset();
  pending.restore.confirmation.clear();
}

}  // namespace ui
