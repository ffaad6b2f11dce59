#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "cps/context.hpp"
#include "cps/error.hpp"
#include "cps/memory_map.hpp"
#include "cps/radio.hpp"

namespace cps {

// Called after every block, written or skipped, with the blocks done so far in the
// region and the region's block count.
using RegionWriteProgress = std::function<void(std::size_t done, std::size_t total)>;

// Writes `data` (exactly the region's size) over `region` in 128-byte blocks from its
// start: each block is read first and skipped when equal, else written and read back
// at once. Stops at the first failure, or before a block once `ctx` is done.
Result<void> WriteRegionDiff(const Context& ctx, Radio& radio, const Region& region, std::span<const std::uint8_t> data,
                             const RegionWriteProgress& progress = {});

}  // namespace cps
