#include "cps/channels/channel_steps.hpp"
#include "cps/channels/vfo_codec.hpp"
#include "ui/channels/lists.hpp"
#include "ui/core/app.hpp"
#include "ui/regions/region_steps.hpp"

namespace ui {
namespace {

const std::vector<std::string> kVfoCmdRegions{"vfo", "attributes"};

}  // namespace

cps::Result<Json> readVFO(App& app, const cps::Context& ctx, const EmptyRequest&) {
  CPS_ASSIGN_OR_RETURN(auto&& gate, app.begin(ctx, "读取 VFO"));
  CPS_ASSIGN_OR_RETURN(auto&& read, readCommandRegions(app, gate, ctx, RegionAccess::Read, kVfoCmdRegions, "vfo-read"));
  auto vfos = cps::DecodeVFOs(read.regions.at("vfo"), read.regions.at("attributes"));
  if (!vfos) return cps::fail(vfos.error());
  return Json{{"vfos", *vfos}, {"steps", cps::kStepTableHz}};
}

cps::Result<Json> previewVFO(App& app, const cps::Context& ctx, const VFOPreviewRequest& req) {
  CPS_ASSIGN_OR_RETURN(auto&& gate, app.begin(ctx, "预检 VFO"));
  CPS_ASSIGN_OR_RETURN(auto&& read, readCommandRegions(app, gate, ctx, RegionAccess::Write, kVfoCmdRegions, "vfo-preview-read"));
  const cps::VFOEdit edit{.Band = req.edit.band, .Side = req.edit.side, .Channel = req.edit.channel};
  CPS_ASSIGN_OR_RETURN(auto&& patch, cps::PatchVFO(read.regions.at("vfo"), read.regions.at("attributes"), edit));
  return previewPatchedRegions(app, ctx, read,
                               {{"vfo", std::move(patch.Region)}, {"attributes", std::move(patch.Attributes)}});
}

}  // namespace ui
