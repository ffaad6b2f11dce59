#include "cps/channels/channel_steps.hpp"
#include "cps/channels/vfo_codec.hpp"
#include "ui/channels/lists.hpp"
#include "ui/core/app.hpp"
#include "ui/regions/region_steps.hpp"

namespace ui {
namespace {

const std::vector<std::string> kVfoCmdRegions{"vfo", "attributes"};

}  // namespace

cps::Result<Json> readVFO(Operation& op, const EmptyRequest&) {
  CPS_ASSIGN_OR_RETURN(auto&& read, readCommandRegions(op, RegionAccess::Read, kVfoCmdRegions, "vfo-read"));
  CPS_ASSIGN_OR_RETURN(auto&& vfos, cps::DecodeVFOs(read.regions.at("vfo"), read.regions.at("attributes")));
  return Json{{"vfos", vfos}, {"steps", cps::kStepTableHz}};
}

cps::Result<Json> previewVFO(Operation& op, const VFOPreviewRequest& req) {
  CPS_ASSIGN_OR_RETURN(auto&& read, readCommandRegions(op, RegionAccess::Write, kVfoCmdRegions, "vfo-preview-read"));
  const cps::VFOEdit edit{.Band = req.edit.band, .Side = req.edit.side, .Channel = req.edit.channel};
  CPS_ASSIGN_OR_RETURN(auto&& patch, cps::PatchVFO(read.regions.at("vfo"), read.regions.at("attributes"), edit));
  return previewPatchedRegions(op, read,
                               {{"vfo", std::move(patch.Region)}, {"attributes", std::move(patch.Attributes)}});
}

}  // namespace ui
