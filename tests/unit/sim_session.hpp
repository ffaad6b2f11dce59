#pragma once

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "cps/session/radio.hpp"
#include "sim_link.hpp"
#include "sim_radio.hpp"

namespace testing_support {

// A live serial session with an in-process simulated radio, for tests that count or
// break the radio's block exchanges.
struct SimSession {
  std::shared_ptr<radiosim::SimRadio> sim;
  std::shared_ptr<cps::Radio> radio;
};

// `image` with a blank credential area, so that loading it sets no password.
inline cps::Bytes withoutCredentials(cps::Bytes image) {
  std::fill(image.begin() + cps::kProtectedFirst, image.begin() + cps::kProtectedLast + 1, 0xFF);
  return image;
}

inline SimSession openSimSession(radiosim::Options options = {}) {
  auto sim = std::make_shared<radiosim::SimRadio>(options);
  auto radio = cps::Radio::OpenRadio(radiosim::SimLink::plugInto(sim, {.expireIdleReadsAtOnce = true}));
  if (!radio) throw std::runtime_error(radio.error().text());
  sim->resetStats();
  return {sim, *radio};
}

}  // namespace testing_support
