#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "cps/core/context.hpp"
#include "cps/core/error.hpp"
#include "cps/core/progress.hpp"
#include "cps/memory/memory_map.hpp"
#include "cps/session/radio.hpp"

namespace cps {

// Makes the block at `address` hold `wanted`: reads it and, only where it differs,
// writes it and demands that it reads back the same. `label` names the area in the
// messages.
Result<void> writeBlockIfChanged(Radio& radio, std::string_view label, std::uint32_t address,
                                 std::span<const std::uint8_t> wanted);

// Writes `data` (exactly the region's size) over `region` in 128-byte blocks from its
// start: each block is read first and skipped when equal, else written and read back
// at once. Stops at the first failure, or before a block once `ctx` is done. Progress
// after every block, written or skipped: blocks done of the region's block count.
Result<void> WriteRegionDiff(const Context& ctx, Radio& radio, const Region& region, std::span<const std::uint8_t> data,
                             const ProgressCallback& progress = {});

}  // namespace cps
