#include "cps/session/password.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>
#include <memory>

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

Error openSslError() {
  const unsigned long code = ERR_get_error();
  if (code == 0) return Error::plain("OpenSSL error");
  std::array<char, 256> text{};
  ERR_error_string_n(code, text.data(), text.size());
  ERR_clear_error();
  return Error::plain(text.data());
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// AES-128 in CBC mode with an all-zero initialisation vector and no padding: for one
// block this is the plain block encryption.
Result<CipherContext> aesEncryption(std::span<const std::uint8_t> key) {
  CipherContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  const std::array<std::uint8_t, kChallengeSize> zeroVector{};
  if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_128_cbc(), nullptr, key.data(), zeroVector.data()) != 1 ||
      EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1) {
    return fail(errorf("初始化 AES：%w", openSslError()));
  }
  return context;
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
  OPENSSL_cleanse(state.data(), sizeof state);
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
  CPS_ASSIGN_OR_RETURN(auto&& context, aesEncryption(key));

  AuthenticationResponse response;
  int updated = 0;
  int finished = 0;
  if (EVP_EncryptUpdate(context.get(), response->data(), &updated, challenge.data(), kChallengeSize) != 1 ||
      EVP_EncryptFinal_ex(context.get(), response->data() + updated, &finished) != 1 ||
      static_cast<std::size_t>(updated + finished) != kChallengeSize) {
    return fail(errorf("AES 加密：%w", openSslError()));
  }
  return response;
}

Result<AuthenticationResponse> DeriveAuthenticationResponse(std::string_view password,
                                                            std::span<const std::uint8_t> challenge) {
  CPS_ASSIGN_OR_RETURN(auto&& key, DerivePasswordKey(password));
  return deriveAuthenticationResponseFromKey(*key, challenge);
}

}  // namespace cps
