#pragma once

#include <string_view>

#include "cps/core/le_view.hpp"

namespace testing_support {

// The bytes of a text as they stand.
inline cps::Bytes bytesOf(std::string_view text) { return cps::Bytes(text.begin(), text.end()); }

}  // namespace testing_support
