#pragma once

#include <cstdint>
#include <span>

#include "cps/context.hpp"
#include "cps/error.hpp"
#include "cps/radio.hpp"

namespace cps {

// The number of used slots among the 999 channels, from the attribute table.
Result<int> CountSavedChannels(const Context& ctx, Radio& radio);

// The firmware gate for the APRS transmit targets channel A and B (aprsTxChannel 9
// and 10). Without firmware support, every non-empty 64-byte record in `after` that
// targets A/B and is new or changed against `before` (a different total length
// counts as changed) fails with the coded error `aprs_tx_channel_unsupported`.
// Used for channel and VFO record writes, region previews and backup restore.
Result<void> ValidateAprsTxChannelRecords(const Radio& radio, std::span<const std::uint8_t> before,
                                          std::span<const std::uint8_t> after);

}  // namespace cps
