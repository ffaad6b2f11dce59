#pragma once

#include <cstddef>

#include "cps/core/error.hpp"
#include "cps/core/le_view.hpp"

namespace cps {

// `count` bytes from the system's cryptographic random source.
Result<Bytes> randomBytes(std::size_t count);

}  // namespace cps
