#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "cps/core/error.hpp"
#include "cps/core/le_view.hpp"

// The one codec of zero-padded fixed-length text fields in GBK or plain ASCII: channel
// names, device names, settings texts, band group names, contacts, messages, scan
// lists, CSV and DAT names. Each kind of field states its rules and words its own
// refusals; a machine without a GBK converter is reported as such, never as a fault
// of the text.
namespace cps {

// The double-byte pairs a reader keeps: all of GBK (lead 0x81..0xFE, trail
// 0x40..0xFE) or only the GB2312 range (lead 0xA1..0xF7, trail 0xA1..0xFE).
enum class GbkRange { Gbk, Gb2312 };

struct GbkFieldText {
  std::string text;
  // False when the kept bytes did not decode as GBK: `text` then holds them with each
  // invalid UTF-8 sequence replaced by "?".
  bool decoded = true;
};

// The field up to its first 0x00 or 0xFF: printable ASCII and the pairs of `range`
// decoded from GBK, "?" for every other byte (one byte each). Untrimmed; never fails.
GbkFieldText decodeGbkField(std::span<const std::uint8_t> bytes, GbkRange range);

// The field up to its first 0x00 or 0xFF with "?" for every byte that is not
// printable ASCII. Untrimmed.
std::string decodeAsciiField(std::span<const std::uint8_t> bytes);

// Why a text does not fit a field.
struct TextFieldFault {
  enum class Kind {
    Refused,   // a character the field refuses (a control character)
    NotAscii,  // above U+007E in an ASCII field
    NotGbk,    // no exact GBK counterpart (invalid UTF-8 arrives as U+FFFD)
    TooLong,   // more bytes than the field holds
  };
  Kind kind;
  char32_t rune = 0;        // the offending character; TooLong: none
  std::size_t needed = 0;   // TooLong: the bytes the text needs (so far, when
                            // checked character by character)
  std::size_t length = 0;   // the field's length
};

// How one kind of field is written.
struct TextFieldRules {
  std::size_t length = 0;
  bool asciiOnly = false;
  bool (*refuses)(char32_t rune) = nullptr;
  // True: the length is checked after every character, so an overflow is reported
  // before a later bad character. False: every character is checked first.
  bool lengthPerCharacter = false;
  // The field's own words for a fault of the text.
  Error (*word)(const TextFieldFault& fault, std::string_view text) = nullptr;
};

// `length` bytes: the text's bytes (ASCII characters as themselves, others in GBK)
// followed by 0x00. Fails with the rules' wording, or when this machine has no GBK
// converter.
Result<Bytes> encodeTextField(std::string_view text, const TextFieldRules& rules);

}  // namespace cps
