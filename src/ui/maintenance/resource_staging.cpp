#include "ui/core/app.hpp"

namespace ui {

cps::Error staleRepair() { return cps::Error::bridge("stale_preview", "资源修复预检已失效，请重新检查当前电台"); }

void App::stageResource(StagedResource staged) {
  staged.backupDigest.clear();
  std::lock_guard lock(mu);
  pending.resource = std::move(staged);
}

std::optional<StagedResource> App::stagedResource() {
  std::lock_guard lock(mu);
  return pending.resource;
}

bool App::bindResourceBackup(const std::shared_ptr<const cps::Bytes>& file, const std::string& backupDigest,
                             const std::string& backupPath) {
  std::lock_guard lock(mu);
  if (!pending.resource || pending.resource->bytes != file) return false;
  pending.resource->backupDigest = backupDigest;
  pending.resource->backupPath = backupPath;
  return true;
}

void App::releaseResourceBackup(const std::shared_ptr<const cps::Bytes>& file) {
  std::lock_guard lock(mu);
  if (pending.resource && pending.resource->bytes == file) pending.resource->backupDigest.clear();
}

void App::stageResourceRepair(PendingResourceRepair repair) {
  std::lock_guard lock(mu);
  pending.resourceRepair = std::move(repair);
}

void App::dropResourceRepair() {
  std::lock_guard lock(mu);
  pending.resourceRepair.reset();
}

cps::Result<PendingResourceRepair> App::repairForToken(const std::string& token) {
  auto session = requireResourceRepairRadio(*this);
  if (!session) return cps::fail(session.error());
  std::lock_guard lock(mu);
  const auto& repair = pending.resourceRepair;
  if (!repair || token.empty() || repair->token != token || repair->radio != radio) return cps::fail(staleRepair());
  return *repair;
}

void App::recordRepairBackup(const std::string& token, const std::string& path) {
  std::lock_guard lock(mu);
  if (pending.resourceRepair && pending.resourceRepair->token == token) pending.resourceRepair->backupPath = path;
}

std::optional<PendingResourceRepair> App::takeResourceRepair(const std::string& token) {
  std::lock_guard lock(mu);
  if (!pending.resourceRepair || pending.resourceRepair->token != token) return std::nullopt;
  return std::exchange(pending.resourceRepair, std::nullopt);
}

void App::stagePicture(StagedPicture staged) {
  std::lock_guard lock(mu);
  pending.picture = std::move(staged);
}

std::optional<StagedPicture> App::stagedPicture() {
  std::lock_guard lock(mu);
  return pending.picture;
}

void App::unstagePicture(const std::shared_ptr<const cps::Picture>& written) {
  std::lock_guard lock(mu);
  if (pending.picture && pending.picture->picture == written) pending.picture.reset();
}

}  // namespace ui
