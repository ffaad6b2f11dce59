#include "cps/config/band_plan.hpp"
#include "cps/core/format.hpp"
#include "cps/core/utf8.hpp"
#include "ui/config/config.hpp"
#include "ui/core/app.hpp"
#include "ui/regions/region_steps.hpp"

namespace ui {
namespace {

const std::vector<std::string> kPlanRegions = {"hidden", "band_groups"};

cps::Error invalidGroupIndex() { return cps::Error::bridge(cps::ErrorCode::InvalidIndex, "频段组索引必须在 0..7"); }

// Where the edited definition lies: a group's block in `band_groups`, or the global
// one in `hidden`.
struct RowTarget {
  std::string region;
  std::size_t offset = 0;
};

cps::Result<RowTarget> rowTarget(const BandRowRequest& req) {
  if (cps::utf8::trimWhiteSpace(req.scope) != "group") return RowTarget{"hidden", cps::kGlobalDefinitionOffset};
  if (req.group < 0 || req.group >= cps::kBandGroupCount) return cps::fail(invalidGroupIndex());
  return RowTarget{"band_groups", static_cast<std::size_t>(req.group) * cps::kBandGroupBytes + cps::kGroupDefinitionOffset};
}

// The index as the patch functions take it; anything outside 0..count-1 becomes -1,
// which they refuse with their own message.
int indexOrInvalid(std::int64_t index, int count) { return index < 0 || index >= count ? -1 : static_cast<int>(index); }

}  // namespace

cps::Result<Json> readBands(Operation& op, const EmptyRequest&) {
  CPS_ASSIGN_OR_RETURN(auto&& read, readCommandRegions(op, RegionAccess::Read, kPlanRegions, "bands-read"));
  CPS_ASSIGN_OR_RETURN(auto&& plan, cps::ReadBandPlan(read.regions.at("hidden"), read.regions.at("band_groups")));
  return Json{{"plan", plan}, {"envelopes", cps::factoryBandEnvelopes()}, {"sha256", cps::regionDigestMap(read.regions)}};
}

cps::Result<Json> previewBandRow(Operation& op, const BandRowRequest& req) {
  CPS_ASSIGN_OR_RETURN(auto&& target, rowTarget(req));
  CPS_ASSIGN_OR_RETURN(auto&& read, readCommandRegions(op, RegionAccess::Write, {target.region}, "bands-preview-read"));
  const cps::Bytes& current = read.regions.at(target.region);
  if (target.offset + cps::kBandDefinitionBytes > current.size()) {
    return cps::fail(cps::Error::bridge(cps::ErrorCode::InvalidOffset, "频段定义超出配置区域"));
  }
  auto block = std::span<const std::uint8_t>(current).subspan(target.offset, cps::kBandDefinitionBytes);
  auto patched = cps::PatchBandDefinitionRow(block, indexOrInvalid(req.band, cps::kBandCount), req.edit);
  if (!patched) return cps::fail(patched.error());

  cps::Bytes copy = current;
  std::ranges::copy(*patched, copy.begin() + static_cast<std::ptrdiff_t>(target.offset));
  return previewPatchedRegions(op, read, {{target.region, std::move(copy)}});
}

cps::Result<Json> previewBandGroup(Operation& op, const BandGroupRequest& req) {
  CPS_ASSIGN_OR_RETURN(auto&& read, readCommandRegions(op, RegionAccess::Write, {"band_groups"}, "bands-preview-read"));
  auto patched = cps::PatchBandGroup(read.regions.at("band_groups"),
                                     indexOrInvalid(req.edit.index, cps::kBandGroupCount), req.edit.name, req.edit.enabled);
  if (!patched) return cps::fail(patched.error());
  return previewPatchedRegions(op, read, {{"band_groups", std::move(*patched)}});
}

cps::Result<Json> previewBandSelection(Operation& op, const BandSelectionRequest& req) {
  if (!req.customEnabled && !req.selectedGroup) {
    return cps::fail(cps::Error::bridge(cps::ErrorCode::NothingChanged, "没有修改频段模式或所选频段组"));
  }
  CPS_ASSIGN_OR_RETURN(auto&& read, readCommandRegions(op, RegionAccess::Write, kPlanRegions, "bands-preview-read"));
  auto patched = cps::PatchBandSelection(read.regions.at("hidden"), req.customEnabled, req.selectedGroup,
                                         read.regions.at("band_groups"));
  if (!patched) return cps::fail(patched.error());
  return previewPatchedRegions(op, read, {{"hidden", std::move(*patched)}});
}

}  // namespace ui
