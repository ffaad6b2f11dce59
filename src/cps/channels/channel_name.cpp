#include <algorithm>
#include <optional>

#include "cps/text/ascii_text.hpp"
#include "cps/channels/channel_codec.hpp"
#include "cps/core/format.hpp"
#include "cps/text/iconv_codec.hpp"
#include "cps/text/text_field.hpp"
#include "cps/core/utf8.hpp"

namespace cps {
namespace {

constexpr char32_t kReplacementRune = 0xFFFD;

bool isControl(char32_t rune) { return rune <= 0x1F || (rune >= 0x7F && rune <= 0x9F); }
bool isGb2312Lead(std::uint8_t b) { return b >= 0xA1 && b <= 0xF7; }
bool isGb2312Trail(std::uint8_t b) { return b >= 0xA1 && b <= 0xFE; }
bool isNameEnd(std::uint8_t b) { return b == 0x00 || b == 0xFF; }

// The GBK bytes of one character; nothing when GBK has none.
class GbkRuneEncoder {
 public:
  std::optional<std::string> encode(char32_t rune) {
    if (rune < 0x80) return std::string(1, static_cast<char>(rune));
    if (!codec_) {
      auto opened = IconvCodec::open("GBK", "UTF-8");
      if (!opened) return std::nullopt;
      codec_.emplace(std::move(*opened));
    }
    auto bytes = codec_->convert(utf8::encodeRune(rune));
    if (!bytes || bytes->empty()) return std::nullopt;
    return *bytes;
  }

 private:
  std::optional<IconvCodec> codec_;
};

// Printable ASCII and GB2312-range byte pairs; "?" for every other byte.
std::string keptNameBytes(std::span<const std::uint8_t> bytes) {
  std::string kept;
  for (std::size_t i = 0; i < bytes.size() && !isNameEnd(bytes[i]);) {
    std::uint8_t b = bytes[i];
    if (isGb2312Lead(b) && i + 1 < bytes.size() && isGb2312Trail(bytes[i + 1])) {
      kept += static_cast<char>(b);
      kept += static_cast<char>(bytes[i + 1]);
      i += 2;
      continue;
    }
    kept += isPrintableAscii(b) ? static_cast<char>(b) : '?';
    ++i;
  }
  return kept;
}

bool isAscii(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

Result<Bytes> EncodeName(std::string_view text) {
  GbkRuneEncoder gbk;
  std::string encoded;
  for (std::size_t i = 0; i < text.size();) {
    auto [rune, size] = utf8::decodeRune(text.substr(i));
    if (rune == utf8::kInvalid) rune = kReplacementRune;
    if (isControl(rune)) return fail(Error::plain("信道名不能包含控制字符"));
    auto bytes = gbk.encode(rune);
    if (!bytes) return fail(errorf("信道名含有无法编码为 GB2312/GBK 的字符 %q", Rune{rune}));
    encoded += *bytes;
    if (encoded.size() > kChannelNameBytes) return fail(Error::plain("信道名最长 16 B，中文通常最多 8 个汉字"));
    i += size;
  }
  Bytes field(kChannelNameBytes, 0x00);
  std::ranges::copy(encoded, field.begin());
  return field;
}

std::string DecodeName(std::span<const std::uint8_t> bytes) {
  std::string kept = keptNameBytes(bytes);
  if (isAscii(kept)) return trimWhiteSpace(kept);
  auto codec = IconvCodec::open("UTF-8", "GBK");
  if (codec) {
    if (auto decoded = codec->convert(kept)) return trimWhiteSpace(*decoded);
  }
  return replaceInvalidUtf8(kept);
}

}  // namespace cps
