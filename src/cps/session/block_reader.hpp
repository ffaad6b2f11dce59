#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "cps/core/context.hpp"
#include "cps/core/error.hpp"
#include "cps/session/radio.hpp"

namespace cps {

// Turns a failed block read into the caller's error, given the block's address.
using BlockReadError = std::function<Error(std::uint32_t blockAddress, const Error& cause)>;
// Called after each block with the number of blocks read so far.
using BlocksRead = std::function<void(std::size_t blocksRead)>;

// Reads `size` bytes from `address` in blocks of up to 128 bytes, stopping at the
// first failure or when `ctx` is done (tested before each block).
Result<Bytes> readBlocks(const Context& ctx, Radio& radio, std::uint32_t address, std::size_t size,
                         const BlockReadError& describe, const BlocksRead& afterBlock = {});

}  // namespace cps
