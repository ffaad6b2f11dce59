#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>

#include "cps/config/band_plan.hpp"
#include "ui/core/json.hpp"
#include "ui/core/request.hpp"
#include "ui/core/shell.hpp"

namespace cps {
class Context;
}

namespace ui {

class App;
class Operation;

// readSettings
struct SettingsReadRequest {
  std::string group;
  static constexpr auto fields() { return std::tuple{field("group", &SettingsReadRequest::group)}; }
};

// previewSettings: field identifier to the value as the page sent it.
struct SettingsPreviewRequest {
  std::map<std::string, Json, std::less<>> changes;
  static constexpr auto fields() { return std::tuple{field("changes", &SettingsPreviewRequest::changes)}; }
};

// previewBandRow: "group" edits a row of group `group`, any other scope the global one.
struct BandRowRequest {
  std::string scope;
  std::int64_t group = 0;
  std::int64_t band = 0;
  cps::BandRowEdit edit;
  static constexpr auto fields() {
    return std::tuple{field("scope", &BandRowRequest::scope), field("group", &BandRowRequest::group),
                      field("band", &BandRowRequest::band), field("edit", &BandRowRequest::edit)};
  }
};

struct BandGroupEditRequest {
  std::int64_t index = 0;
  std::string name;
  bool enabled = false;
  static constexpr auto fields() {
    return std::tuple{field("index", &BandGroupEditRequest::index), field("name", &BandGroupEditRequest::name),
                      field("enabled", &BandGroupEditRequest::enabled)};
  }
};

// previewBandGroup
struct BandGroupRequest {
  BandGroupEditRequest edit;
  static constexpr auto fields() { return std::tuple{field("edit", &BandGroupRequest::edit)}; }
};

// previewBandSelection
struct BandSelectionRequest {
  std::optional<bool> customEnabled;
  std::optional<std::int64_t> selectedGroup;
  static constexpr auto fields() {
    return std::tuple{field("customEnabled", &BandSelectionRequest::customEnabled),
                      field("selectedGroup", &BandSelectionRequest::selectedGroup)};
  }
};

cps::Result<Json> readSettings(Operation& op, const SettingsReadRequest& req);
cps::Result<Json> previewSettings(Operation& op, const SettingsPreviewRequest& req);
cps::Result<Json> readBands(Operation& op, const EmptyRequest& req);
cps::Result<Json> previewBandRow(Operation& op, const BandRowRequest& req);
cps::Result<Json> previewBandGroup(Operation& op, const BandGroupRequest& req);
cps::Result<Json> previewBandSelection(Operation& op, const BandSelectionRequest& req);


}  // namespace ui
