#include "shell/assets.hpp"

namespace shell {

const Asset* findAsset(std::string_view path) {
  if (path.empty() || path == "/") path = "/index.html";
  for (const Asset& asset : embeddedAssets()) {
    if (asset.path == path) return &asset;
  }
  return nullptr;
}

}  // namespace shell
