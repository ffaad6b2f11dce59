/*
 * Checks the hashing, AES-128, comparison, wiping, random and Base64 functions against fixed
 * answers, and Base64 also against its own decoder. Digests and cipher blocks pass through hexOf,
 * so a mismatch prints as hex text, and counting builds patterned inputs. The tests share no state
 * and can run in any order.
 */
#include "cps/core/crypto.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "cps/core/digest.hpp"
#include "cps/core/format.hpp"
#include "cps/core/random.hpp"
#include "text_bytes.hpp"

namespace {

using cps::Bytes;
using testing_support::bytesOf;

std::string hexOf(std::span<const std::uint8_t> bytes) { return cps::formatMessage("%x", bytes); }

// The cast keeps the low 8 bits of i * step, so long runs wrap: with step 7, index 37 gives 259 -
// 256 = 3. Step 0x11 over 16 bytes runs from 0x00 to 0xFF without wrapping.
Bytes counting(std::size_t size, std::uint8_t step) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * step);
  return bytes;
}

TEST(Sha256, MatchesTheStandardsTestVectorsAcrossBlocks) {
  struct Case {
    std::string message;
    std::string digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000, 'a'), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
  };
  for (const Case& c : cases) EXPECT_EQ(hexOf(cps::sha256(bytesOf(c.message))), c.digest) << c.message.size();
}

TEST(Sha256Stream, GivesTheDigestOfItsPiecesTogether) {
  const std::string message(1000, 'a');
  cps::Sha256Stream stream;
  // The pieces are 333, 333, 333 and 1 bytes, since substr clamps the last one. None is a multiple
  // of SHA-256's 64-byte block, so the stream must carry partial blocks from one update to the
  // next.
  for (std::size_t at = 0; at < message.size(); at += 333) {
    stream.update(bytesOf(std::string_view(message).substr(at, 333)));
  }
  stream.update({});
  EXPECT_EQ(hexOf(stream.finish()), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3");
  cps::Sha256Stream empty;
  EXPECT_EQ(hexOf(empty.finish()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Aes128EncryptBlock, IsThePlainBlockCipher) {
  // The example of the AES standard's appendix C.1.
  auto encrypted = cps::aes128EncryptBlock(counting(16, 0x01), counting(16, 0x11));
  ASSERT_TRUE(encrypted) << encrypted.error().text();
  EXPECT_EQ(hexOf(*encrypted), "69c4e0d86a7b0430d8cdb78070b4c55a");
}

TEST(Aes128EncryptBlock, RefusesAKeyOrBlockOfAnotherSize) {
  // Each pair has just one wrong size, so the key check and the block check are tried apart. A
  // 32-byte key would suit AES-256 but is refused here.
  for (auto [key, block] : {std::pair{15u, 16u}, std::pair{32u, 16u}, std::pair{16u, 15u}, std::pair{16u, 32u}}) {
    auto encrypted = cps::aes128EncryptBlock(Bytes(key), Bytes(block));
    ASSERT_FALSE(encrypted) << key << " " << block;
    EXPECT_EQ(encrypted.error().text(), "AES-128 的 key 与数据块须为 16 B");
  }
}

TEST(ConstantTimeEqual, IsEqualityOfSizeAndEveryByte) {
  const Bytes reference = bytesOf("1234");
  struct Case {
    std::string other;
    bool equal;
  } cases[] = {
      {"1234", true}, {"0234", false}, {"1235", false}, {"123", false}, {"12345", false}, {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(cps::constantTimeEqual(reference, bytesOf(c.other)), c.equal) << c.other;
  EXPECT_TRUE(cps::constantTimeEqual({}, {}));
}

TEST(SecureWipe, ZeroesExactlyTheGivenBytes) {
  Bytes bytes(8, 0xA5);
  // Covers indexes 2 to 5. The two 0xA5 bytes left on each side would reveal a write past either
  // end.
  cps::secureWipe(bytes.data() + 2, 4);
  EXPECT_EQ(bytes, (Bytes{0xA5, 0xA5, 0, 0, 0, 0, 0xA5, 0xA5}));
}

TEST(RandomBytes, GivesTheCountAskedForAndDiffersBetweenDraws) {
  auto none = cps::randomBytes(0);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  auto first = cps::randomBytes(32);
  auto second = cps::randomBytes(32);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->size(), 32u);
  // Two equal 32-byte draws have a chance of about 1 in 2^256, so a failure here means the source
  // repeats itself.
  EXPECT_NE(*first, *second);
  EXPECT_NE(*first, Bytes(32, 0));
}

TEST(EncodeBase64, IsStandardPaddedBase64OnOneLine) {
  struct Case {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff\xbf", "+/+/"},
  };
  // The last row picks out the two symbols that differ in the URL-safe alphabet: fb ff bf splits
  // into the 6-bit values 62, 63, 62, 63, which is "+/+/".
  for (const Case& c : cases) EXPECT_EQ(cps::encodeBase64(bytesOf(c.bytes)), c.text) << c.text;

  // Long enough for a line-wrapping encoder to break it; the decoder reads it back.
  const Bytes wide = counting(300, 7);
  const std::string text = cps::encodeBase64(wide);
  // 300 bytes are 100 groups of three, each giving four characters, so there is no padding.
  EXPECT_EQ(text.size(), 400u);
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
  auto decoded = cps::decodeBase64Strict(text);
  ASSERT_TRUE(decoded) << decoded.error().text();
  EXPECT_EQ(*decoded, wide);
}

}  // namespace
