#include "cps/text/text_field.hpp"

#include "cps/core/format.hpp"
#include "cps/core/utf8.hpp"
#include "cps/text/gbk_field.hpp"

namespace cps {
namespace {

constexpr int kMaxFieldLength = 4096;

bool isAsciiEncoding(std::string_view encoding) { return encoding == "ascii"; }

bool refusesInText(char32_t rune) { return rune < 0x20 || (rune >= 0xD800 && rune <= 0xDFFF) || rune > 0x10FFFF; }

Error textFault(const TextFieldFault& fault, std::string_view text) {
  switch (fault.kind) {
    case TextFieldFault::Kind::Refused: return errorf("文本不能包含控制字符或 NUL：%q", text);
    case TextFieldFault::Kind::NotAscii: return errorf("字符 %q 不能编码为 ASCII", Rune{fault.rune});
    case TextFieldFault::Kind::NotGbk: return errorf("字符 %q 不能编码为 GB2312/GBK", Rune{fault.rune});
    case TextFieldFault::Kind::TooLong: break;
  }
  return errorf("文本需要 %d B，超过字段长度 %d B", fault.needed, fault.length);
}

}  // namespace

std::string trimWhiteSpace(std::string_view text) { return std::string(utf8::trimWhiteSpace(text)); }

std::string DecodeVisibleText(std::span<const std::uint8_t> bytes, std::string_view encoding) {
  if (isAsciiEncoding(encoding)) return trimWhiteSpace(decodeAsciiField(bytes));
  return trimWhiteSpace(decodeGbkField(bytes, GbkRange::Gbk).text);
}

Result<Bytes> EncodeVisibleText(std::string_view text, int length, std::string_view encoding) {
  if (length < 0 || length > kMaxFieldLength) return fail(Error::plain("文本分配长度无效"));
  return encodeTextField(text, {.length = static_cast<std::size_t>(length),
                                .asciiOnly = isAsciiEncoding(encoding),
                                .refuses = refusesInText,
                                .word = textFault});
}

}  // namespace cps
