#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "cps/core/error.hpp"
#include "sim_radio.hpp"

namespace radiosim {

using Challenge = std::array<std::uint8_t, 16>;

// The key that the program stores for `password`; an empty (or all white-space)
// password is no password, sixteen 0xFF bytes.
cps::Result<ProgrammingKey> programmingKeyFor(std::string_view password);

// The answer the radio expects to `challenge`: the challenge encrypted with AES-128
// under the stored key. Nothing when the cipher cannot be set up.
std::optional<Challenge> expectedResponse(const ProgrammingKey& key, const Challenge& challenge);

}  // namespace radiosim
