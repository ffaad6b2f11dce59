#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>

#include "cps/core/le_view.hpp"

namespace testing_support {

// A payload with a correct inner length: identifier, N - 4, then `body`.
inline cps::Bytes payloadWith(std::uint16_t id, const cps::Bytes& body) {
  cps::Bytes payload(4 + body.size());
  cps::LeView(payload).setU16(0, id);
  cps::LeView(payload).setU16(2, static_cast<std::uint16_t>(body.size()));
  std::ranges::copy(body, payload.begin() + 4);
  return payload;
}

inline cps::Bytes concat(std::initializer_list<cps::Bytes> parts) {
  cps::Bytes out;
  for (const cps::Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

}  // namespace testing_support
