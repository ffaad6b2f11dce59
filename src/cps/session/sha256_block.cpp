#include "cps/session/sha256_block.hpp"

#include <bit>

#include "cps/core/crypto.hpp"

namespace cps {
namespace {

constexpr std::array<std::uint32_t, 64> kRoundConstants = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

std::uint32_t bigEndianWord(std::span<const std::uint8_t, 64> block, std::size_t word) {
  const std::size_t at = 4 * word;
  return (static_cast<std::uint32_t>(block[at]) << 24) | (static_cast<std::uint32_t>(block[at + 1]) << 16) |
         (static_cast<std::uint32_t>(block[at + 2]) << 8) | static_cast<std::uint32_t>(block[at + 3]);
}

void expandSchedule(std::array<std::uint32_t, 64>& w, std::span<const std::uint8_t, 64> block) {
  for (std::size_t t = 0; t < 16; ++t) w[t] = bigEndianWord(block, t);
  for (std::size_t t = 16; t < 64; ++t) {
    const std::uint32_t s0 = std::rotr(w[t - 15], 7) ^ std::rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
    const std::uint32_t s1 = std::rotr(w[t - 2], 17) ^ std::rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
    w[t] = w[t - 16] + s0 + w[t - 7] + s1;
  }
}

// The 64 rounds over the working variables a..h.
void runRounds(Sha256State& v, const std::array<std::uint32_t, 64>& w) {
  for (std::size_t t = 0; t < 64; ++t) {
    auto& [a, b, c, d, e, f, g, h] = v;
    const std::uint32_t s1 = std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25);
    const std::uint32_t choose = (e & f) ^ (~e & g);
    const std::uint32_t t1 = h + s1 + choose + kRoundConstants[t] + w[t];
    const std::uint32_t s0 = std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22);
    const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
    const std::uint32_t t2 = s0 + majority;
    v = {t1 + t2, a, b, c, d + t1, e, f, g};
  }
}

}  // namespace

void sha256Compress(Sha256State& state, std::span<const std::uint8_t, 64> block, FeedForward feedForward) {
  std::array<std::uint32_t, 64> schedule;
  expandSchedule(schedule, block);
  Sha256State working = state;
  runRounds(working, schedule);
  for (std::size_t i = 0; i < state.size(); ++i) {
    state[i] = feedForward == FeedForward::Add ? state[i] + working[i] : working[i];
  }
  secureWipe(schedule.data(), sizeof schedule);
  secureWipe(working.data(), sizeof working);
}

}  // namespace cps
