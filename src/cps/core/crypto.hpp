#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "cps/core/error.hpp"

// The cryptography the program takes from the system: OpenSSL on Linux, CNG on Windows.
// Random bytes (random.hpp) and Base64 encoding (digest.hpp) come from the same place.
namespace cps {

inline constexpr std::size_t kSha256Size = 32;
inline constexpr std::size_t kAes128KeySize = 16;
inline constexpr std::size_t kAes128BlockSize = 16;
using Sha256Digest = std::array<std::uint8_t, kSha256Size>;
using Aes128Block = std::array<std::uint8_t, kAes128BlockSize>;

// SHA-256 of bytes fed in pieces.
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;

  void update(std::span<const std::uint8_t> bytes);
  // The digest of all bytes fed; the stream takes no more afterwards. Should the system
  // fail, the digest is all zeros and matches no real one.
  Sha256Digest finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// SHA-256 of `bytes`.
Sha256Digest sha256(std::span<const std::uint8_t> bytes);

// One block encrypted with AES-128 under `key` (the plain block cipher, as
// ECB, or CBC with a zero vector, gives it for a single block).
Result<Aes128Block> aes128EncryptBlock(std::span<const std::uint8_t> key, std::span<const std::uint8_t> block);

// Overwrites `size` bytes at `data` with zeros in a way the compiler does not drop.
void secureWipe(void* data, std::size_t size);

// Whether two byte ranges are equal, in a time that depends on their sizes only.
bool constantTimeEqual(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);
inline bool constantTimeEqualText(std::string_view a, std::string_view b) {
  auto bytes = [](std::string_view text) {
    return std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  };
  return constantTimeEqual(bytes(a), bytes(b));
}

}  // namespace cps
