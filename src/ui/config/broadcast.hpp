#pragma once

#include <string>
#include <tuple>
#include <vector>

#include "cps/config/broadcast.hpp"
#include "ui/core/json.hpp"
#include "ui/core/request.hpp"

namespace cps {
class Context;
}

// Bridge commands of the broadcast receiver's banks.
namespace ui {

class App;
class Operation;

// readRadioBanks
struct RadioBanksRequest {
  std::string chip;
  static constexpr auto fields() { return std::tuple{field("chip", &RadioBanksRequest::chip)}; }
};

// previewRadioStation
struct RadioStationRequest {
  std::string chip;
  std::string band;
  cps::RadioStationEdit edit;
  static constexpr auto fields() {
    return std::tuple{field("chip", &RadioStationRequest::chip), field("band", &RadioStationRequest::band),
                      field("edit", &RadioStationRequest::edit)};
  }
};

struct radioStationChange {
  std::string band;
  cps::RadioStationEdit edit;
  static constexpr auto fields() {
    return std::tuple{field("band", &radioStationChange::band), field("edit", &radioStationChange::edit)};
  }
};

// previewRadioStations: the page's batch, against the region as it read it.
struct RadioStationsRequest {
  std::string chip;
  std::string sha256;
  std::vector<radioStationChange> changes;
  static constexpr auto fields() {
    return std::tuple{field("chip", &RadioStationsRequest::chip), field("sha256", &RadioStationsRequest::sha256),
                      field("changes", &RadioStationsRequest::changes)};
  }
};

// previewRadioHeader: `sha256` may be omitted.
struct RadioHeaderRequest {
  std::string chip;
  std::string band;
  std::string sha256;
  cps::RadioHeaderEdit edit;
  static constexpr auto fields() {
    return std::tuple{field("chip", &RadioHeaderRequest::chip), field("band", &RadioHeaderRequest::band),
                      field("sha256", &RadioHeaderRequest::sha256), field("edit", &RadioHeaderRequest::edit)};
  }
};

cps::Result<Json> readRadioBanks(Operation& op, const RadioBanksRequest& req);
cps::Result<Json> previewRadioStation(Operation& op, const RadioStationRequest& req);
cps::Result<Json> previewRadioStations(Operation& op, const RadioStationsRequest& req);
cps::Result<Json> previewRadioHeader(Operation& op, const RadioHeaderRequest& req);

}  // namespace ui
