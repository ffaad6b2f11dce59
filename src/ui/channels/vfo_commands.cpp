#include "cps/channels/channel_steps.hpp"
#include "cps/channels/vfo_codec.hpp"
#include "ui/channels/lists.hpp"
#include "ui/core/app.hpp"

namespace ui {
namespace {

const std::vector<std::string> kVfoCmdVFORegions{"vfo", "attributes"};

}  // namespace

cps::Result<Json> readVFO(App& app, const cps::Context& ctx, const EmptyRequest&) {
  auto gate = app.begin(ctx, "读取 VFO");
  if (!gate) return cps::fail(gate.error());
  auto session = app.requireRadio();
  if (!session) return cps::fail(session.error());

  auto regions = app.readRegions(ctx, **session, kVfoCmdVFORegions, "vfo-read");
  if (!regions) return cps::fail(regions.error());
  auto vfos = cps::DecodeVFOs(regions->at("vfo"), regions->at("attributes"));
  if (!vfos) return cps::fail(vfos.error());
  return Json{{"vfos", *vfos}, {"steps", cps::kStepTableHz}};
}

cps::Result<Json> previewVFO(App& app, const cps::Context& ctx, const VFOPreviewRequest& req) {
  auto gate = app.begin(ctx, "预检 VFO");
  if (!gate) return cps::fail(gate.error());
  auto session = app.requireWritableRadio();
  if (!session) return cps::fail(session.error());

  auto regions = app.readRegions(ctx, **session, kVfoCmdVFORegions, "vfo-preview-read");
  if (!regions) return cps::fail(regions.error());
  const cps::VFOEdit edit{.Band = req.edit.band, .Side = req.edit.side, .Channel = req.edit.channel};
  auto patch = cps::PatchVFO(regions->at("vfo"), regions->at("attributes"), edit);
  if (!patch) return cps::fail(patch.error());
  const cps::RegionData targets{{"vfo", std::move(patch->Region)}, {"attributes", std::move(patch->Attributes)}};
  auto preview = app.previewRegionDataWithChannels(ctx, *session, targets, *regions, {});
  if (!preview) return cps::fail(preview.error());
  return Json(*preview);
}

}  // namespace ui
