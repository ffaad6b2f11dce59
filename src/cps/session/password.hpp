#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "cps/core/error.hpp"
#include "cps/core/secret.hpp"

// The programming password's digest, key and challenge response, shared with the
// radio's firmware.
namespace cps {

inline constexpr std::size_t kPasswordMaxBytes = 32;
inline constexpr std::size_t kPasswordDigestSize = 32;
inline constexpr std::size_t kPasswordKeySize = 16;
inline constexpr std::size_t kChallengeSize = 16;

using PasswordDigest = SecretBlock<kPasswordDigestSize>;
using PasswordKey = SecretBlock<kPasswordKeySize>;
using AuthenticationResponse = SecretBlock<kChallengeSize>;

// The password without surrounding white space; it must be valid UTF-8 and at most 32
// bytes long. An empty result means no password.
Result<SecretText> NormalizePassword(std::string_view text);

// The normalised password's digest: SHA-256's compression over a fixed two-block layout,
// the second block without the feed-forward.
Result<PasswordDigest> ComputePasswordDigest(std::string_view password);

// What the radio stores at 0x18000: the digest folded onto itself.
Result<PasswordKey> DerivePasswordKey(std::string_view password);

// The answer to a handshake's challenge: the challenge encrypted with AES-128 under the
// key.
Result<AuthenticationResponse> deriveAuthenticationResponseFromKey(std::span<const std::uint8_t> key,
                                                                   std::span<const std::uint8_t> challenge);
Result<AuthenticationResponse> DeriveAuthenticationResponse(std::string_view password,
                                                            std::span<const std::uint8_t> challenge);

}  // namespace cps
