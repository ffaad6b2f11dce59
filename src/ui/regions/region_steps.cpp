#include "ui/regions/region_steps.hpp"

#include "ui/core/app.hpp"

namespace ui {

cps::Result<SessionRegions> readCommandRegions(App& app, Operation& op, const cps::Context& ctx, RegionAccess access,
                                               std::span<const std::string> ids, std::string_view stage) {
  auto session = access == RegionAccess::Write ? op.writableRadio() : op.radio();
  if (!session) return cps::fail(session.error());
  auto regions = app.readRegions(ctx, **session, ids, stage);
  if (!regions) return cps::fail(regions.error());
  return SessionRegions{std::move(*session), std::move(*regions)};
}

cps::Result<Json> previewPatchedRegions(App& app, const cps::Context& ctx, const SessionRegions& read,
                                        const cps::RegionData& targets) {
  auto preview = app.previewRegionDataWithChannels(ctx, read.session, targets, read.regions, {});
  if (!preview) return cps::fail(preview.error());
  return Json(*preview);
}

}  // namespace ui
