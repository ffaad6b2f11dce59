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

}  // namespace ui
