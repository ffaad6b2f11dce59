/*
 * Wraps the app's multi-region calls for lists that live in a single region: one helper reads it,
 * the other previews its replacement.
 */
#include "ui/channels/lists.hpp"
#include "ui/core/app.hpp"

namespace ui {

cps::Result<cps::Bytes> readListRegion(App& app, const cps::Context& ctx, cps::Radio& radio, const std::string& id,
                                       std::string_view stage) {
  const std::string ids[] = {id};
  auto regions = app.readRegions(ctx, radio, ids, stage);
  if (!regions) return cps::fail(regions.error());
  return std::move(regions->at(id));
}

cps::Result<Json> previewListRegion(App& app, const cps::Context& ctx, const std::shared_ptr<cps::Radio>& session,
                                    const std::string& id, cps::Bytes before, cps::Bytes target) {
  // Both maps must use the same id, which pairs the new bytes with those they were derived from.
  // The empty last argument means no channel spans.
  const cps::RegionData targets{{id, std::move(target)}};
  const cps::RegionData baseline{{id, std::move(before)}};
  auto preview = app.previewRegionDataWithChannels(ctx, session, targets, baseline, {});
  if (!preview) return cps::fail(preview.error());
  return Json(*preview);
}

}  // namespace ui
