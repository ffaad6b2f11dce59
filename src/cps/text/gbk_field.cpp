#include "cps/text/gbk_field.hpp"

#include <algorithm>
#include <optional>

#include "cps/core/format.hpp"
#include "cps/core/utf8.hpp"
#include "cps/text/ascii_text.hpp"
#include "cps/text/iconv_codec.hpp"

namespace cps {
namespace {

constexpr char32_t kReplacementRune = 0xFFFD;

bool isFieldEnd(std::uint8_t b) { return b == 0x00 || b == 0xFF; }

bool isPair(GbkRange range, std::uint8_t lead, std::uint8_t trail) {
  if (range == GbkRange::Gb2312) return lead >= 0xA1 && lead <= 0xF7 && trail >= 0xA1 && trail <= 0xFE;
  return lead >= 0x81 && lead <= 0xFE && trail >= 0x40 && trail <= 0xFE;
}

std::span<const std::uint8_t> visiblePart(std::span<const std::uint8_t> bytes) {
  return bytes.first(static_cast<std::size_t>(std::ranges::find_if(bytes, isFieldEnd) - bytes.begin()));
}

// Printable ASCII and the pairs of `range`; "?" for each other byte.
std::string keptBytes(std::span<const std::uint8_t> field, GbkRange range) {
  std::string kept;
  for (std::size_t i = 0; i < field.size();) {
    std::uint8_t b = field[i];
    if (i + 1 < field.size() && isPair(range, b, field[i + 1])) {
      kept += static_cast<char>(b);
      kept += static_cast<char>(field[i + 1]);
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

// Each run of bytes that is not valid UTF-8 becomes one "?".
std::string replaceInvalidUtf8(std::string_view text) {
  std::string out;
  bool inInvalidRun = false;
  for (std::size_t i = 0; i < text.size();) {
    auto [rune, size] = utf8::decodeRune(text.substr(i));
    if (rune == utf8::kInvalid) {
      if (!inInvalidRun) out += '?';
      inInvalidRun = true;
    } else {
      out.append(text.substr(i, size));
      inInvalidRun = false;
    }
    i += size;
  }
  return out;
}

// One converter per thread and direction, opened on first use: a full channel read
// decodes 999 names.
Result<IconvCodec*> openOnce(std::optional<IconvCodec>& slot, const char* to, const char* from) {
  if (!slot) {
    auto opened = IconvCodec::open(to, from);
    if (!opened) return fail(errorf("无法使用 GBK 编码转换：%w", opened.error()));
    slot.emplace(std::move(*opened));
  }
  return &*slot;
}

Result<IconvCodec*> toGbk() {
  thread_local std::optional<IconvCodec> codec;
  return openOnce(codec, "GBK", "UTF-8");
}

Result<IconvCodec*> fromGbk() {
  thread_local std::optional<IconvCodec> codec;
  return openOnce(codec, "UTF-8", "GBK");
}

// The character's bytes; an empty text when GBK has no exact counterpart.
Result<std::string> gbkBytes(char32_t rune) {
  if (rune < 0x80) return std::string(1, static_cast<char>(rune));
  CPS_ASSIGN_OR_RETURN(auto&& codec, toGbk());
  auto bytes = (codec)->convert(utf8::encodeRune(rune));
  return bytes ? *bytes : std::string();
}

std::optional<TextFieldFault::Kind> characterFault(char32_t rune, const TextFieldRules& rules) {
  if (rules.refuses != nullptr && rules.refuses(rune)) return TextFieldFault::Kind::Refused;
  if (rules.asciiOnly && rune > 0x7E) return TextFieldFault::Kind::NotAscii;
  return std::nullopt;
}

}  // namespace

GbkFieldText decodeGbkField(std::span<const std::uint8_t> bytes, GbkRange range) {
  std::string kept = keptBytes(visiblePart(bytes), range);
  if (isAscii(kept)) return {kept};
  if (auto codec = fromGbk()) {
    if (auto decoded = (*codec)->convert(kept)) return {*decoded};
  }
  return {replaceInvalidUtf8(kept), false};
}

std::string decodeAsciiField(std::span<const std::uint8_t> bytes) {
  std::string out;
  for (std::uint8_t b : visiblePart(bytes)) out += isPrintableAscii(b) ? static_cast<char>(b) : '?';
  return out;
}

Result<Bytes> encodeTextField(std::string_view text, const TextFieldRules& rules) {
  auto refuse = [&](TextFieldFault fault) {
    fault.length = rules.length;
    return fail(rules.word(fault, text));
  };
  std::string encoded;
  for (std::size_t i = 0; i < text.size();) {
    auto [rune, size] = utf8::decodeRune(text.substr(i));
    if (rune == utf8::kInvalid) rune = kReplacementRune;
    if (auto kind = characterFault(rune, rules)) return refuse({.kind = *kind, .rune = rune});
    CPS_ASSIGN_OR_RETURN(auto&& bytes, gbkBytes(rune));
    if (bytes.empty()) return refuse({.kind = TextFieldFault::Kind::NotGbk, .rune = rune});
    encoded += bytes;
    if (rules.lengthPerCharacter && encoded.size() > rules.length) {
      return refuse({.kind = TextFieldFault::Kind::TooLong, .needed = encoded.size()});
    }
    i += size;
  }
  if (encoded.size() > rules.length) return refuse({.kind = TextFieldFault::Kind::TooLong, .needed = encoded.size()});
  Bytes field(rules.length, 0x00);
  std::ranges::copy(encoded, field.begin());
  return field;
}

}  // namespace cps
