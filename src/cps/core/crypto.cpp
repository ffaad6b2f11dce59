#include "cps/core/crypto.hpp"

namespace cps {

Sha256Digest sha256(std::span<const std::uint8_t> bytes) {
  Sha256Stream stream;
  stream.update(bytes);
  return stream.finish();
}

}  // namespace cps
