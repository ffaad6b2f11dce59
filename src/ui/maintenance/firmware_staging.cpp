/*
 * Guards the staged firmware and the session's port with the App mutex. Readers get copies, so
 * they can go on without the lock.
 */
#include "ui/core/app.hpp"

namespace ui {

void App::stageFirmware(StagedFirmware staged) {
  std::lock_guard lock(mu);
  pending.firmware = std::move(staged);
}

std::optional<StagedFirmware> App::stagedFirmware() {
  std::lock_guard lock(mu);
  return pending.firmware;
}

void App::unstageFirmware(const std::shared_ptr<const cps::Firmware>& flashed) {
  std::lock_guard lock(mu);
  // Matches by pointer, so firmware staged since then stays.
  if (pending.firmware && pending.firmware->firmware == flashed) pending.firmware.reset();
}

std::string App::portInUse() {
  std::lock_guard lock(mu);
  return radio && radio->live() ? port.Path : std::string();
}

}  // namespace ui
