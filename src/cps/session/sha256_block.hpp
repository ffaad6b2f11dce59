#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace cps {

using Sha256State = std::array<std::uint32_t, 8>;

// SHA-256's initial hash values.
inline constexpr Sha256State kSha256InitialState = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

// Whether a compressed block's working variables are added to the state (SHA-256's
// feed-forward) or become the state themselves.
enum class FeedForward { Add, Replace };

// SHA-256's compression function over one 64-byte block (words read big-endian). The
// message schedule is wiped before returning.
void sha256Compress(Sha256State& state, std::span<const std::uint8_t, 64> block, FeedForward feedForward);

}  // namespace cps
