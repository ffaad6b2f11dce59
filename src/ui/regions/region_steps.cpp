#include "ui/regions/region_steps.hpp"

#include "ui/core/app.hpp"

namespace ui {

cps::Result<SessionRegions> readCommandRegions(App& app, Operation& op, const cps::Context& ctx, RegionAccess access,
                                               std::span<const std::string> ids, std::string_view stage) {
  CPS_ASSIGN_OR_RETURN(auto&& session, access == RegionAccess::Write ? op.writableRadio() : op.radio());
  CPS_ASSIGN_OR_RETURN(auto&& regions, app.readRegions(ctx, *session, ids, stage));
  return SessionRegions{std::move(session), std::move(regions)};
}

cps::Result<Json> previewPatchedRegions(App& app, const cps::Context& ctx, const SessionRegions& read,
                                        const cps::RegionData& targets) {
  CPS_ASSIGN_OR_RETURN(auto&& preview, app.previewRegionDataWithChannels(ctx, read.session, targets, read.regions, {}));
  return Json(preview);
}

}  // namespace ui
