#include "cps/session/block_reader.hpp"

#include <algorithm>

namespace cps {

Result<Bytes> readBlocks(const Context& ctx, Radio& radio, std::uint32_t address, std::size_t size,
                         const BlockReadError& describe, const BlocksRead& afterBlock) {
  Bytes out(size);
  std::size_t blocks = 0;
  for (std::size_t offset = 0; offset < size; offset += kMaxBlock) {
    CPS_TRY(ctx.err());
    auto blockAddress = static_cast<std::uint32_t>(address + offset);
    auto block = radio.ReadBlock(blockAddress, std::min(kMaxBlock, size - offset));
    if (!block) return fail(describe(blockAddress, block.error()));
    std::ranges::copy(*block, out.begin() + static_cast<std::ptrdiff_t>(offset));
    if (afterBlock) afterBlock(++blocks);
  }
  return out;
}

}  // namespace cps
