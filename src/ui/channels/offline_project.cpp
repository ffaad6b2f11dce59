#include "ui/core/app.hpp"

namespace ui {

void App::keepPendingCSV(PendingCSV csv) {
  std::lock_guard lock(mu);
  pending.csv = std::move(csv);
}

Status App::installOfflineProject(std::shared_ptr<cps::Radio> project, const std::string& name,
                                  std::optional<cps::DATEnvelope> envelope) {
  CloseFunction close;
  Status current;
  {
    std::lock_guard lock(mu);
    close = dropSessionLocked();
    radio = std::move(project);
    port = {};
    port.Path = "离线 DAT 工程";
    port.Device = name;
    port.Kind = "CPS DAT 0.56";
    port.Product = name;
    pending.datEnvelope = std::move(envelope);
    pending.datName = name;
    const std::uint64_t changes = radio->memoryChanges();
    pending.datChanges = {.saved = changes, .reported = changes};
    current = statusLocked();
  }
  // The previous radio is only let go: nothing is written to it.
  if (close) (void)close();
  return current;
}

DATProject App::currentDATProject() {
  std::lock_guard lock(mu);
  return {pending.datEnvelope, pending.datName};
}

Status App::markDATExported(const std::shared_ptr<cps::Radio>& session, std::uint64_t changes) {
  std::lock_guard lock(mu);
  if (radio == session && session->offline()) {
    pending.datChanges.saved = changes;
    pending.datChanges.exported = true;
  }
  return statusLocked();
}

void App::reportDATChange() {
  Status current;
  {
    std::lock_guard lock(mu);
    if (!radio || !radio->offline() || radio->memoryChanges() == pending.datChanges.reported) return;
    pending.datChanges.reported = radio->memoryChanges();
    current = statusLocked();
  }
  (void)emit("status", current);
}

}  // namespace ui
