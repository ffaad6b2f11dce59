// The writeRegionTransaction request that the page sends for a transaction preview.
#pragma once

#include <nlohmann/json.hpp>

namespace testing_support {

// Every region's token and confirmation, as the preview issued them.
inline nlohmann::ordered_json confirmationsOf(const nlohmann::ordered_json& preview) {
  nlohmann::ordered_json regions = nlohmann::ordered_json::array();
  for (const auto& region : preview["regions"]) {
    regions.push_back({{"id", region["region"]["id"]}, {"token", region["token"]}, {"confirmation", region["confirmation"]}});
  }
  return {{"token", preview["token"]}, {"regions", regions}};
}

}  // namespace testing_support
