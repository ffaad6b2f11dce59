#include "cps/text/ascii_text.hpp"
#include "cps/text/text_field.hpp"

#include <algorithm>
#include <optional>

#include "cps/core/format.hpp"
#include "cps/text/iconv_codec.hpp"
#include "cps/core/utf8.hpp"

namespace cps {
namespace {

constexpr int kMaxFieldLength = 4096;

bool isAscii(std::string_view encoding) { return encoding == "ascii"; }
bool isGbkLead(std::uint8_t b) { return b >= 0x81 && b <= 0xFE; }
bool isGbkTrail(std::uint8_t b) { return b >= 0x40 && b <= 0xFE; }

}  // namespace

std::string trimWhiteSpace(std::string_view text) { return std::string(utf8::trimWhiteSpace(text)); }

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

namespace {

std::span<const std::uint8_t> visiblePart(std::span<const std::uint8_t> bytes) {
  std::size_t end = 0;
  while (end < bytes.size() && bytes[end] != 0x00 && bytes[end] != 0xFF) ++end;
  return bytes.first(end);
}

std::string asciiText(std::span<const std::uint8_t> field) {
  std::string out;
  for (std::uint8_t b : field) out += isPrintableAscii(b) ? static_cast<char>(b) : '?';
  return out;
}

// Printable ASCII and well-formed two-byte GBK sequences; "?" for each other byte.
std::string keptGbkBytes(std::span<const std::uint8_t> field) {
  std::string kept;
  for (std::size_t i = 0; i < field.size();) {
    std::uint8_t b = field[i];
    if (isGbkLead(b) && i + 1 < field.size() && isGbkTrail(field[i + 1])) {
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

std::string gbkText(std::span<const std::uint8_t> field) {
  std::string kept = keptGbkBytes(field);
  if (std::ranges::all_of(kept, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return kept;
  auto codec = IconvCodec::open("UTF-8", "GBK");
  if (codec) {
    if (auto decoded = codec->convert(kept)) return *decoded;
  }
  return replaceInvalidUtf8(kept);
}

Result<std::string> encodeCharacter(char32_t rune, bool ascii, std::optional<IconvCodec>& gbk) {
  if (ascii && rune > 0x7E) return fail(errorf("字符 %q 不能编码为 ASCII", Rune{rune}));
  if (rune < 0x80) return std::string(1, static_cast<char>(rune));
  if (!gbk) {
    auto codec = IconvCodec::open("GBK", "UTF-8");
    if (!codec) return fail(codec.error());
    gbk.emplace(std::move(*codec));
  }
  auto bytes = gbk->convert(utf8::encodeRune(rune));
  if (!bytes) return fail(errorf("字符 %q 不能编码为 GB2312/GBK", Rune{rune}));
  return bytes;
}

}  // namespace

std::string DecodeVisibleText(std::span<const std::uint8_t> bytes, std::string_view encoding) {
  auto field = visiblePart(bytes);
  return trimWhiteSpace(isAscii(encoding) ? asciiText(field) : gbkText(field));
}

Result<Bytes> EncodeVisibleText(std::string_view text, int length, std::string_view encoding) {
  if (length < 0 || length > kMaxFieldLength) return fail(Error::plain("文本分配长度无效"));
  bool ascii = isAscii(encoding);
  std::optional<IconvCodec> gbk;
  Bytes out;
  for (std::size_t i = 0; i < text.size();) {
    auto [rune, size] = utf8::decodeRune(text.substr(i));
    if (rune == utf8::kInvalid) rune = 0xFFFD;
    if (rune < 0x20 || (rune >= 0xD800 && rune <= 0xDFFF) || rune > 0x10FFFF) {
      return fail(errorf("文本不能包含控制字符或 NUL：%q", text));
    }
    auto bytes = encodeCharacter(rune, ascii, gbk);
    if (!bytes) return fail(bytes.error());
    out.insert(out.end(), bytes->begin(), bytes->end());
    i += size;
  }
  if (out.size() > static_cast<std::size_t>(length)) {
    return fail(errorf("文本需要 %d B，超过字段长度 %d B", out.size(), length));
  }
  out.resize(static_cast<std::size_t>(length), 0x00);
  return out;
}

}  // namespace cps
