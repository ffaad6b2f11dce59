#include "cps/core/random.hpp"

#include <openssl/rand.h>

namespace cps {

Result<Bytes> randomBytes(std::size_t count) {
  Bytes out(count);
  if (count > 0 && RAND_bytes(out.data(), static_cast<int>(count)) != 1) {
    return fail(Error::plain("随机数源不可用"));
  }
  return out;
}

}  // namespace cps
