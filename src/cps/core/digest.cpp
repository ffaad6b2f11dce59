#include "cps/core/digest.hpp"

#include <array>
#include <chrono>

#include "cps/core/crypto.hpp"
#include "cps/core/format.hpp"
#include "cps/core/random.hpp"

namespace cps {

std::string digestBytes(std::span<const std::uint8_t> bytes) {
  const Sha256Digest digest = sha256(bytes);
  return formatMessage("%x", std::span<const std::uint8_t>(digest));
}

std::string randomToken() {
  if (auto random = randomBytes(12)) return formatMessage("%x", *random);
  auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
  return std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch).count());
}

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int, 256> makeDecodeTable() {
  std::array<int, 256> table{};
  table.fill(-1);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int>(i);
  return table;
}
constexpr std::array<int, 256> kDecodeTable = makeDecodeTable();

Error corruptInput(std::size_t at) { return Error::plain(formatMessage("illegal base64 data at input byte %d", at)); }

// Whole quanta of four valid symbols, up to the first that is not one; decoding goes
// on from the returned position. Megabyte texts (a DAT envelope) mostly end here.
std::size_t decodeWholeQuanta(std::string_view text, Bytes& out) {
  out.resize(text.size() / 4 * 3);
  const char* in = text.data();
  const char* const end = in + text.size() / 4 * 4;
  std::uint8_t* to = out.data();
  for (; in != end; in += 4, to += 3) {
    const int a = kDecodeTable[static_cast<unsigned char>(in[0])];
    const int b = kDecodeTable[static_cast<unsigned char>(in[1])];
    const int c = kDecodeTable[static_cast<unsigned char>(in[2])];
    const int d = kDecodeTable[static_cast<unsigned char>(in[3])];
    if ((a | b | c | d) < 0) break;
    const auto quantum = static_cast<std::uint32_t>(a << 18 | b << 12 | c << 6 | d);
    to[0] = static_cast<std::uint8_t>(quantum >> 16);
    to[1] = static_cast<std::uint8_t>(quantum >> 8);
    to[2] = static_cast<std::uint8_t>(quantum);
  }
  out.resize(static_cast<std::size_t>(to - out.data()));
  return static_cast<std::size_t>(in - text.data());
}

// The system's decoders skip white space and know no unpadded form, so the strict
// standard alphabet is decoded here.
Result<Bytes> decodeStandard(std::string_view text, bool padded) {
  Bytes out;
  out.reserve(text.size() / 4 * 3 + 2);
  std::size_t i = decodeWholeQuanta(text, out);
  while (i < text.size()) {
    std::uint32_t quantum = 0;
    int symbols = 0;
    for (; symbols < 4 && i < text.size() && text[i] != '='; ++symbols, ++i) {
      int value = kDecodeTable[static_cast<unsigned char>(text[i])];
      if (value < 0) return fail(corruptInput(i));
      quantum = (quantum << 6) | static_cast<std::uint32_t>(value);
    }
    if (symbols < 4) {
      if (symbols < 2) return fail(corruptInput(i));
      if (padded) {
        for (int pad = symbols; pad < 4; ++pad, ++i) {
          if (i >= text.size() || text[i] != '=') return fail(corruptInput(i));
        }
      }
      if (i != text.size()) return fail(corruptInput(i));
      quantum <<= 6 * (4 - symbols);
    }
    for (int k = 0; k < symbols - 1; ++k) out.push_back(static_cast<std::uint8_t>(quantum >> (16 - 8 * k)));
  }
  return out;
}

}  // namespace

Result<Bytes> decodeBase64(std::string_view label, std::string_view text) {
  auto padded = decodeStandard(text, true);
  if (padded) return padded;
  if (auto unpadded = decodeStandard(text, false)) return unpadded;
  return fail(errorf("%s Base64 解码失败：%w", label, padded.error()));
}

Result<Bytes> decodeBase64Strict(std::string_view text) { return decodeStandard(text, true); }

}  // namespace cps
