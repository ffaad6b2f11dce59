/*
 * Shared steps for commands that read regions, patch them and preview the result. The regions
 * returned by readCommandRegions serve as the baseline in previewPatchedRegions, so the preview
 * compares against the same bytes the patch started from.
 */
#include "ui/regions/region_steps.hpp"

#include "ui/core/app.hpp"
#include "ui/regions/region_transaction.hpp"
#include "ui/regions/regions.hpp"

namespace ui {

cps::Result<SessionRegions> readCommandRegions(Operation& op, RegionAccess access, std::span<const std::string> ids,
                                               std::string_view stage) {
  CPS_ASSIGN_OR_RETURN(auto&& session, access == RegionAccess::Write ? op.writableRadio() : op.radio());
  CPS_ASSIGN_OR_RETURN(auto&& regions, readRegions(op, *session, ids, stage));
  return SessionRegions{std::move(session), std::move(regions)};
}

cps::Result<Json> previewPatchedRegions(Operation& op, const SessionRegions& read, const cps::RegionData& targets) {
  // The empty span list makes each target a complete region.
  CPS_ASSIGN_OR_RETURN(auto&& preview, previewRegionDataWithChannels(op, read.session, targets, read.regions, {}));
  return Json(preview);
}

}  // namespace ui
