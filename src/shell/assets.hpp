#pragma once

#include <string_view>
#include <vector>

namespace shell {

// One file of the page, embedded at build time.
struct Asset {
  std::string_view path;  // "/index.html"
  std::string_view mime;
  std::string_view bytes;
};

const std::vector<Asset>& embeddedAssets();
const Asset* findAsset(std::string_view path);

}  // namespace shell
