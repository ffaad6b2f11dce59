#include "cps/session/password.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "cps/core/le_view.hpp"
#include "cps/core/protocol_constants.hpp"
#include "cps/session/sha256_block.hpp"
#include "cps/core/utf8.hpp"

namespace {

using cps::Bytes;

// ---- references built with OpenSSL, independent of the code under test ----

std::array<std::uint8_t, 32> opensslSha256(std::span<const std::uint8_t> message) {
  std::array<std::uint8_t, 32> digest{};
  unsigned size = 0;
  EXPECT_EQ(EVP_Digest(message.data(), message.size(), digest.data(), &size, EVP_sha256(), nullptr), 1);
  return digest;
}

std::array<std::uint8_t, 16> opensslAesEcb(std::span<const std::uint8_t> key, std::span<const std::uint8_t> block) {
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  std::array<std::uint8_t, 16> out{};
  int n = 0;
  EXPECT_EQ(EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, key.data(), nullptr), 1);
  EXPECT_EQ(EVP_CIPHER_CTX_set_padding(ctx.get(), 0), 1);
  EXPECT_EQ(EVP_EncryptUpdate(ctx.get(), out.data(), &n, block.data(), static_cast<int>(block.size())), 1);
  return out;
}

// A message with SHA-256's padding: 0x80, zeros, the bit length big-endian.
Bytes padded(Bytes message) {
  const std::uint64_t bits = message.size() * 8;
  message.push_back(0x80);
  while (message.size() % 64 != 56) message.push_back(0);
  for (int shift = 56; shift >= 0; shift -= 8) message.push_back(static_cast<std::uint8_t>(bits >> shift));
  return message;
}

cps::Sha256State compressAll(std::span<const std::uint8_t> blocks, cps::FeedForward last) {
  cps::Sha256State state = cps::kSha256InitialState;
  for (std::size_t at = 0; at < blocks.size(); at += 64) {
    const bool isLast = at + 64 == blocks.size();
    cps::sha256Compress(state, blocks.subspan(at).first<64>(), isLast ? last : cps::FeedForward::Add);
  }
  return state;
}

std::array<std::uint8_t, 32> bigEndian(const cps::Sha256State& state) {
  std::array<std::uint8_t, 32> bytes{};
  for (std::size_t i = 0; i < 32; ++i) bytes[i] = static_cast<std::uint8_t>(state[i / 4] >> (24 - 8 * (i % 4)));
  return bytes;
}

cps::Sha256State wordsOf(const std::array<std::uint8_t, 32>& bytes) {
  cps::Sha256State state{};
  for (std::size_t i = 0; i < 32; ++i) state[i / 4] |= static_cast<std::uint32_t>(bytes[i]) << (24 - 8 * (i % 4));
  return state;
}

// The 119-byte message of the password digest, laid out from its description: password
// and zeros, first constant, filler, second constant, filler; bytes 0..107 swapped per
// 4-byte group.
Bytes digestMessage(std::string_view password) {
  Bytes m(119, cps::protocol::kPasswordFiller);
  std::fill_n(m.begin(), 32, 0);
  std::copy(password.begin(), password.end(), m.begin());
  std::copy(cps::protocol::kPasswordFirstConstant.begin(), cps::protocol::kPasswordFirstConstant.end(), m.begin() + 32);
  std::copy(cps::protocol::kPasswordSecondConstant.begin(), cps::protocol::kPasswordSecondConstant.end(),
            m.begin() + 64);
  for (std::size_t g = 0; g < 108; g += 4) std::reverse(m.begin() + g, m.begin() + g + 4);
  return m;
}

template <class Range>
Bytes bytesOf(const Range& range) {
  return Bytes(std::begin(range), std::end(range));
}

Bytes reversed(Bytes bytes) {
  std::ranges::reverse(bytes);
  return bytes;
}

std::string normalized(std::string_view text) {
  auto result = cps::NormalizePassword(text);
  EXPECT_TRUE(result) << result.error().text();
  return result ? **result : std::string("<error>");
}

// ---- normalisation ----

TEST(NormalizePassword, TrimsEveryWhiteSpaceCharacterFromBothEnds) {
  const char32_t spaces[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680,
                             0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
                             0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (char32_t space : spaces) {
    std::string s = cps::utf8::encodeRune(space);
    EXPECT_EQ(normalized(s + s + "pass word" + s), "pass word") << std::hex << static_cast<unsigned>(space);
  }
}

TEST(NormalizePassword, KeepsCharactersOutsideTheSetAndInnerSpaces) {
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      {"\u200Bpw\u200B", "\u200Bpw\u200B"},  // zero-width space
      {"\uFEFFpw", "\uFEFFpw"},
      {"\u180Epw", "\u180Epw"},  // Mongolian vowel separator: no longer white space
      {" a \u3000 b ", "a \u3000 b"},
      {"密码", "密码"},
      {"", ""},
      {" \t\u3000 ", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(normalized(c.text), c.expected) << c.text;
}

TEST(NormalizePassword, RefusesInvalidUtf8AndMoreThan32BytesAfterTrimming) {
  struct Case {
    std::string text;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {std::string(32, 'x'), nullptr},
      {"  " + std::string(32, 'x') + "\u3000\t", nullptr},
      {std::string(33, 'x'), "CPS 编程密码去除首尾空白后不得超过 32 B UTF-8"},
      {std::string(10 * 3, 'x') + "密", "CPS 编程密码去除首尾空白后不得超过 32 B UTF-8"},  // 33 bytes
      {"\xFF", "CPS 编程密码不是有效 UTF-8"},
      {"pw\xC0\xAF", "CPS 编程密码不是有效 UTF-8"},      // overlong '/'
      {"\xED\xA0\x80pw", "CPS 编程密码不是有效 UTF-8"},  // surrogate
      {" pw \xE3\x80", "CPS 编程密码不是有效 UTF-8"},    // cut-off ideographic space
  };
  for (const Case& c : cases) {
    auto result = cps::NormalizePassword(c.text);
    if (c.error == nullptr) {
      EXPECT_TRUE(result) << c.text;
    } else {
      ASSERT_FALSE(result) << c.text;
      EXPECT_EQ(result.error().text(), c.error);
    }
  }
}

// ---- compression function ----

TEST(Sha256Compress, RunTheStandardWayItIsOpenSslsSha256) {
  for (std::size_t length : {0, 3, 55, 56, 63, 64, 119, 200}) {
    Bytes message(length);
    for (std::size_t i = 0; i < length; ++i) message[i] = static_cast<std::uint8_t>(i * 7 + 1);
    Bytes blocks = padded(message);
    EXPECT_EQ(bytesOf(bigEndian(compressAll(blocks, cps::FeedForward::Add))), bytesOf(opensslSha256(message)))
        << length << " bytes";
  }
}

TEST(Sha256Compress, ReplacingTheStateDropsOnlyTheFeedForward) {
  Bytes blocks = padded(Bytes(100, 0x5A));
  cps::Sha256State afterFirst = compressAll(std::span(blocks).first(64), cps::FeedForward::Add);
  cps::Sha256State replaced = compressAll(blocks, cps::FeedForward::Replace);
  cps::Sha256State standard = wordsOf(opensslSha256(Bytes(100, 0x5A)));
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(replaced[i] + afterFirst[i], standard[i]) << "word " << i;
}

// ---- digest, key and response ----

class PasswordDigestTest : public ::testing::TestWithParam<std::string> {};

// Standard SHA-256 of the message adds the state after the first block to the second
// block's working variables; the digest is those variables alone, bytes reversed.
TEST_P(PasswordDigestTest, IsTheSecondBlocksWorkingVariablesReversed) {
  const std::string& password = GetParam();
  Bytes message = digestMessage(password);
  Bytes blocks = padded(message);
  ASSERT_EQ(blocks.size(), 128u);
  cps::Sha256State afterFirst = compressAll(std::span(blocks).first(64), cps::FeedForward::Add);
  cps::Sha256State standard = wordsOf(opensslSha256(message));
  cps::Sha256State working{};
  for (std::size_t i = 0; i < 8; ++i) working[i] = standard[i] - afterFirst[i];

  auto digest = cps::ComputePasswordDigest(password);
  ASSERT_TRUE(digest) << digest.error().text();
  EXPECT_EQ(bytesOf(**digest), reversed(bytesOf(bigEndian(working))));
  EXPECT_NE(bytesOf(**digest), reversed(bytesOf(opensslSha256(message)))) << "the change alone makes it differ";
}

TEST_P(PasswordDigestTest, KeyFoldsTheDigestOntoItself) {
  auto digest = cps::ComputePasswordDigest(GetParam());
  auto key = cps::DerivePasswordKey(GetParam());
  ASSERT_TRUE(digest && key);
  for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ((**key)[i], (**digest)[i] ^ (**digest)[31 - i]) << i;
}

INSTANTIATE_TEST_SUITE_P(Passwords, PasswordDigestTest,
                         ::testing::Values("", "abc", "Talvex-2024!", "中文密码", std::string(32, 'Z')));

TEST(PasswordDigest, SurroundingSpacesDoNotChangeItAndBadPasswordsFail) {
  auto bare = cps::DerivePasswordKey("abc");
  for (std::string text : {" abc", "abc\t", "\u3000abc\u3000", "\n abc \r\n"}) {
    auto key = cps::DerivePasswordKey(text);
    ASSERT_TRUE(key);
    EXPECT_EQ(**key, **bare) << text;
  }
  EXPECT_NE(**cps::DerivePasswordKey("abd"), **bare);
  EXPECT_FALSE(cps::ComputePasswordDigest(std::string(33, 'a')));
  EXPECT_FALSE(cps::DerivePasswordKey("\xFF"));
}

TEST(AuthenticationResponse, IsTheChallengeEncryptedUnderTheKey) {
  // FIPS-197 appendix C.1.
  const Bytes fipsKey = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                         0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};
  const Bytes fipsPlain = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                           0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
  const Bytes fipsCipher = {0x69, 0xc4, 0xe0, 0xd8, 0x6a, 0x7b, 0x04, 0x30,
                            0xd8, 0xcd, 0xb7, 0x80, 0x70, 0xb4, 0xc5, 0x5a};
  auto known = cps::deriveAuthenticationResponseFromKey(fipsKey, fipsPlain);
  ASSERT_TRUE(known);
  EXPECT_EQ(bytesOf(**known), fipsCipher);

  Bytes challenge(16);
  for (std::size_t i = 0; i < 16; ++i) challenge[i] = static_cast<std::uint8_t>(0xF0 - i * 3);
  auto key = cps::DerivePasswordKey("secret");
  auto response = cps::DeriveAuthenticationResponse(" secret ", challenge);
  ASSERT_TRUE(key && response);
  EXPECT_EQ(bytesOf(**response), bytesOf(opensslAesEcb(**key, challenge)));
}

TEST(AuthenticationResponse, RefusesKeysAndChallengesOfAnotherSize) {
  struct Case {
    std::size_t keySize;
    std::size_t challengeSize;
    const char* error;
  } cases[] = {
      {15, 16, "CPS 编程密码派生 key 必须为 16 B"},
      {17, 16, "CPS 编程密码派生 key 必须为 16 B"},
      {16, 0, "HELLO challenge 必须为 16 B"},
      {16, 32, "HELLO challenge 必须为 16 B"},
  };
  for (const Case& c : cases) {
    auto response = cps::deriveAuthenticationResponseFromKey(Bytes(c.keySize, 1), Bytes(c.challengeSize, 2));
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().text(), c.error);
  }
  auto badPassword = cps::DeriveAuthenticationResponse(std::string(33, 'p'), Bytes(16, 0));
  ASSERT_FALSE(badPassword);
  EXPECT_EQ(badPassword.error().text(), "CPS 编程密码去除首尾空白后不得超过 32 B UTF-8");
}

// ---- secrets ----

TEST(Secret, MovingLeavesNothingOfTheSecretBehind) {
  cps::SecretText text(std::in_place, "hunter2");
  cps::SecretText moved(std::move(text));
  EXPECT_EQ(*moved, "hunter2");
  EXPECT_EQ(*text, std::string(7, '\0'));  // NOLINT(bugprone-use-after-move): the point of the test

  cps::PasswordKey key;
  key->fill(0xAB);
  cps::PasswordKey assigned;
  assigned = std::move(key);
  EXPECT_EQ(*assigned, (std::array<std::uint8_t, 16>{0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB,
                                                     0xAB, 0xAB, 0xAB, 0xAB, 0xAB}));
  EXPECT_EQ(*key, (std::array<std::uint8_t, 16>{}));  // NOLINT(bugprone-use-after-move)
}

}  // namespace
