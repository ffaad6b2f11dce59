/*
 * Installs a DAT project as the current session and tracks whether its changes were exported. An
 * offline project takes the place of a connected radio, so the status calls serve both.
 */
#include "ui/core/app.hpp"

namespace ui {

Status App::installOfflineProject(std::shared_ptr<cps::Radio> project, const std::string& name,
                                  std::optional<cps::DATEnvelope> envelope) {
  Transport transport;
  transport.port.Path = "离线 DAT 工程";
  transport.port.Device = name;
  transport.port.Kind = "CPS DAT 0.56";
  transport.port.Product = name;
  // The previous radio is only let go: nothing is written to it.
  return replaceSession(
      std::make_shared<Session>(std::move(project), std::move(transport), OfflineProject{std::move(envelope), name}));
}

Status App::markDATExported(const std::shared_ptr<cps::Radio>& session, std::uint64_t changes) {
  std::lock_guard lock(mu);
  // An export may finish after its session was replaced; the comparison keeps it from marking the
  // new one.
  if (session_ && session_->radio() == session && session->offline()) session_->markExported(changes);
  return statusLocked();
}

void App::reportDATChange() {
  Status current;
  {
    std::lock_guard lock(mu);
    if (!session_ || !session_->radio()->offline()) return;
    // Without news to report, no event is sent.
    if (!session_->reportChanges(session_->radio()->memoryChanges())) return;
    // The status is taken under the lock but emitted after its release.
    current = statusLocked();
  }
  (void)emit("status", current);
}

}  // namespace ui
