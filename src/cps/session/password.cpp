#include "cps/session/password.hpp"

#include <algorithm>
#include <memory>

#include "cps/core/crypto.hpp"
#include "cps/core/format.hpp"
#include "cps/core/protocol_constants.hpp"
#include "cps/session/sha256_block.hpp"
#include "cps/core/utf8.hpp"

namespace cps {
namespace {

constexpr std::size_t kDigestBufferSize = 128;
constexpr std::size_t kDigestBlockSize = 64;
constexpr std::size_t kFirstConstantAt = 32;
constexpr std::size_t kSecondConstantAt = 64;
// Bytes 0..107 are reversed in groups of four.
constexpr std::size_t kReversedBytes = 108;
// Bytes 0..118 are the message that the rest of the buffer pads.
constexpr std::size_t kMessageBytes = 119;
constexpr std::uint8_t kPaddingMarker = 0x80;

using DigestBuffer = std::array<std::uint8_t, kDigestBufferSize>;

void copyText(DigestBuffer& buffer, std::size_t at, std::string_view text) {
  std::ranges::copy(text, buffer.begin() + static_cast<std::ptrdiff_t>(at));
}

// The two SHA-256 blocks of the digest: the password, the constants and the filler,
// byte-swapped per 32-bit word, then padded as a 119-byte message.
void layOutDigestBuffer(DigestBuffer& buffer, std::string_view password) {
  buffer.fill(protocol::kPasswordFiller);
  std::fill_n(buffer.begin(), kPasswordMaxBytes, 0);
  copyText(buffer, 0, password);
  copyText(buffer, kFirstConstantAt, protocol::kPasswordFirstConstant);
  copyText(buffer, kSecondConstantAt, protocol::kPasswordSecondConstant);
  for (std::size_t group = 0; group < kReversedBytes; group += 4) {
    std::reverse(buffer.begin() + static_cast<std::ptrdiff_t>(group),
                 buffer.begin() + static_cast<std::ptrdiff_t>(group + 4));
  }
  buffer[kMessageBytes] = kPaddingMarker;
  const std::uint64_t bitLength = kMessageBytes * 8;
  for (std::size_t i = 0; i < 8; ++i) {
    buffer[kDigestBufferSize - 1 - i] = static_cast<std::uint8_t>(bitLength >> (8 * i));
  }
}

std::span<const std::uint8_t, kDigestBlockSize> digestBlock(const DigestBuffer& buffer, std::size_t index) {
  return std::span(buffer).subspan(index * kDigestBlockSize).first<kDigestBlockSize>();
}

// The state words big-endian, then all 32 bytes in reverse order.
void writeReversedState(const Sha256State& state, std::array<std::uint8_t, kPasswordDigestSize>& digest) {
  for (std::size_t word = 0; word < state.size(); ++word) {
    for (std::size_t i = 0; i < 4; ++i) digest[4 * word + i] = static_cast<std::uint8_t>(state[word] >> (24 - 8 * i));
  }
  std::ranges::reverse(digest);
}

}  // namespace

Result<SecretText> NormalizePassword(std::string_view text) {
  if (!utf8::isValid(text)) return fail(Error::plain("CPS 编程密码不是有效 UTF-8"));
  std::string_view trimmed = utf8::trimWhiteSpace(text);
  if (trimmed.size() > kPasswordMaxBytes) return fail(Error::plain("CPS 编程密码去除首尾空白后不得超过 32 B UTF-8"));
  return SecretText(std::in_place, trimmed);
}

Result<PasswordDigest> ComputePasswordDigest(std::string_view password) {
  CPS_ASSIGN_OR_RETURN(auto&& normalized, NormalizePassword(password));
  SecretBlock<kDigestBufferSize> buffer;
  layOutDigestBuffer(*buffer, *normalized);

  Sha256State state = kSha256InitialState;
  sha256Compress(state, digestBlock(*buffer, 0), FeedForward::Add);
  sha256Compress(state, digestBlock(*buffer, 1), FeedForward::Replace);
  PasswordDigest digest;
  writeReversedState(state, *digest);
  secureWipe(state.data(), sizeof state);
  return digest;
}

Result<PasswordKey> DerivePasswordKey(std::string_view password) {
  CPS_ASSIGN_OR_RETURN(auto&& digest, ComputePasswordDigest(password));
  const auto& d = *digest;
  PasswordKey key;
  for (std::size_t i = 0; i < kPasswordKeySize; ++i) (*key)[i] = d[i] ^ d[kPasswordDigestSize - 1 - i];
  return key;
}

Result<AuthenticationResponse> deriveAuthenticationResponseFromKey(std::span<const std::uint8_t> key,
                                                                   std::span<const std::uint8_t> challenge) {
  if (key.size() != kPasswordKeySize) return fail(Error::plain("CPS 编程密码派生 key 必须为 16 B"));
  if (challenge.size() != kChallengeSize) return fail(Error::plain("HELLO challenge 必须为 16 B"));
  CPS_ASSIGN_OR_RETURN(auto&& encrypted, aes128EncryptBlock(key, challenge));
  AuthenticationResponse response;
  *response = encrypted;
  secureWipe(encrypted.data(), encrypted.size());
  return response;
}

Result<AuthenticationResponse> DeriveAuthenticationResponse(std::string_view password,
                                                            std::span<const std::uint8_t> challenge) {
  CPS_ASSIGN_OR_RETURN(auto&& key, DerivePasswordKey(password));
  return deriveAuthenticationResponseFromKey(*key, challenge);
}

}  // namespace cps
