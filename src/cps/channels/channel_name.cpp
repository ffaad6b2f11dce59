/*
 * Converts channel names to and from the bytes of a record, leaving the work to the shared field
 * encoder, steered by the rules below, and to the GBK field decoder.
 */
#include "cps/channels/channel_codec.hpp"
#include "cps/core/format.hpp"
#include "cps/text/gbk_field.hpp"
#include "cps/text/text_field.hpp"

namespace cps {
namespace {

// Covers the C0 controls, DEL (0x7F) and the C1 range 0x80 to 0x9F.
bool isControl(char32_t rune) { return rune <= 0x1F || (rune >= 0x7F && rune <= 0x9F); }

Error nameFault(const TextFieldFault& fault, std::string_view) {
  switch (fault.kind) {
    case TextFieldFault::Kind::Refused: return Error::plain("信道名不能包含控制字符");
    case TextFieldFault::Kind::NotAscii:
    case TextFieldFault::Kind::NotGbk: return errorf("信道名含有无法编码为 GB2312/GBK 的字符 %q", Rune{fault.rune});
    // Leaves the switch for the length message, which also serves any kind without a case.
    case TextFieldFault::Kind::TooLong: break;
  }
  return Error::plain("信道名最长 16 B，中文通常最多 8 个汉字");
}

constexpr TextFieldRules kNameRules{
    .length = kChannelNameBytes, .refuses = isControl, .lengthPerCharacter = true, .word = nameFault};

}  // namespace

Result<Bytes> EncodeName(std::string_view text) { return encodeTextField(text, kNameRules); }

// Names read back in the GB2312 range only, and stay untrimmed when GBK cannot decode
// the kept bytes.
std::string DecodeName(std::span<const std::uint8_t> bytes) {
  GbkFieldText name = decodeGbkField(bytes, GbkRange::Gb2312);
  return name.decoded ? trimWhiteSpace(name.text) : name.text;
}

}  // namespace cps
