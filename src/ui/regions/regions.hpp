#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tuple>

#include "cps/core/context.hpp"
#include "cps/memory/memory_map.hpp"
#include "cps/session/radio.hpp"
#include "ui/core/json.hpp"
#include "ui/core/request.hpp"

namespace ui {

class App;
class Operation;

// readRegion
struct RegionReadRequest {
  std::string id;
  static constexpr auto fields() { return std::tuple{field("id", &RegionReadRequest::id)}; }
};

// What readRegion returns: the region, its bytes (Base64), their digest and the block
// count.
struct RegionView {
  cps::RegionInfo region;
  std::string dataBase64;
  std::string sha256;
  std::size_t blocks = 0;

  static constexpr auto fields() {
    return std::tuple{field("region", &RegionView::region), field("dataBase64", &RegionView::dataBase64),
                      field("sha256", &RegionView::sha256), field("blocks", &RegionView::blocks)};
  }
};

RegionView regionView(const cps::Region& region, std::span<const std::uint8_t> bytes);

// Reads whole regions (auxiliary ones allowed), emitting `progress` under `stage`.
cps::Result<cps::RegionData> readRegions(Operation& op, cps::Radio& radio, std::span<const std::string> ids,
                                         std::string_view stage);

cps::Result<Json> readRegion(Operation& op, const RegionReadRequest& req);

}  // namespace ui
