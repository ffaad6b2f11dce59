#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "cps/core/context.hpp"
#include "cps/core/error.hpp"
#include "cps/memory/memory_map.hpp"
#include "cps/session/radio.hpp"

namespace cps {

// Makes the block at `address` hold `wanted`: reads it and, only where it differs,
// writes it and demands that it reads back the same. `label` names the area in the
// messages.
Result<void> writeBlockIfChanged(Radio& radio, std::string_view label, std::uint32_t address,
                                 std::span<const std::uint8_t> wanted);

// Called after every block, written or skipped, with the blocks done so far in the
// region and the region's block count.
using RegionWriteProgress = std::function<void(std::size_t done, std::size_t total)>;

// Writes `data` (exactly the region's size) over `region` in 128-byte blocks from its
// start: each block is read first and skipped when equal, else written and read back
// at once. Stops at the first failure, or before a block once `ctx` is done.
Result<void> WriteRegionDiff(const Context& ctx, Radio& radio, const Region& region, std::span<const std::uint8_t> data,
                             const RegionWriteProgress& progress = {});

}  // namespace cps
