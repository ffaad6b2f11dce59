#include "cps/config/settings_codec.hpp"
#include "cps/core/format.hpp"
#include "cps/core/utf8.hpp"
#include "ui/config/config.hpp"
#include "ui/core/app.hpp"
#include "ui/regions/region_steps.hpp"

namespace ui {
namespace {

constexpr std::string_view kBandSelectionField = "band_lock_selection";

// The settings regions; `band_groups` first when the band lock selection changes, so
// that the selection is checked against the groups as read now.
std::vector<std::string> previewRegionIds(const SettingsPreviewRequest& req) {
  std::vector<std::string> ids;
  if (req.changes.contains(kBandSelectionField)) ids.emplace_back("band_groups");
  for (const std::string& id : cps::settingsRegionIds()) ids.push_back(id);
  return ids;
}

}  // namespace

cps::Result<Json> readSettings(Operation& op, const SettingsReadRequest& req) {
  CPS_ASSIGN_OR_RETURN(auto&& read, readCommandRegions(op, RegionAccess::Read, cps::settingsRegionIds(), "settings-read"));
  CPS_ASSIGN_OR_RETURN(auto&& fields, cps::ReadSettings(read.regions, cps::utf8::trimWhiteSpace(req.group)));
  return Json{{"groups", cps::orderedSettingsGroups()},
              {"fields", fields},
              {"region", cps::regionDigestMap(read.regions)},
              {"regions", cps::settingsRegionIds()}};
}

cps::Result<Json> previewSettings(Operation& op, const SettingsPreviewRequest& req) {
  if (req.changes.empty()) return cps::fail(cps::Error::bridge(cps::ErrorCode::NothingChanged, "没有修改任何设置字段"));
  CPS_ASSIGN_OR_RETURN(auto&& read, readCommandRegions(op, RegionAccess::Write, previewRegionIds(req), "settings-preview-read"));
  CPS_ASSIGN_OR_RETURN(auto&& patched, cps::PatchSettings(read.regions, cps::SettingChanges(req.changes.begin(), req.changes.end())));
  if (patched.changed.empty()) return cps::fail(cps::Error::bridge(cps::ErrorCode::NothingChanged, "修改值与当前设置完全一致"));

  cps::RegionData targets;
  for (const std::string& id : patched.changed) targets.emplace(id, patched.regions.at(id));
  return previewPatchedRegions(op, read, targets);
}

}  // namespace ui
