/*
 * Reads the preset message table into structs and writes one message back into a copy of the
 * region. Decoding accepts any index word and any text bytes and reports the odd ones through
 * flags, while patching refuses a bad index or text. Both insist on the exact region length, which
 * keeps the record arithmetic in bounds.
 */
#include "cps/channels/messages.hpp"

#include "cps/core/format.hpp"
#include "cps/core/utf8.hpp"
#include "cps/text/text_field.hpp"

namespace cps {
namespace {

constexpr std::size_t kMessageIndexOffset = 0;
constexpr std::size_t kMessageTextOffset = 24;
constexpr int kMessageTextBytes = 48;
constexpr std::uint32_t kMessageInactive = 0xFFFFFFFF;

Result<void> messageCheckRegion(std::span<const std::uint8_t> region) {
  if (region.size() != kMessagesRegionBytes) return fail(errorf("预置短信区域长度应为 %d B", kMessagesRegionBytes));
  return {};
}

// The field without its leading and trailing zero bytes; zero bytes inside stay.
std::string_view messageTextBytes(std::span<const std::uint8_t> field) {
  std::string_view text(reinterpret_cast<const char*>(field.data()), field.size());
  const auto first = text.find_first_not_of('\0');
  // A field of nothing but zero bytes ends here, so npos never reaches the substr arithmetic.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of('\0') - first + 1);
}

// ASCII bytes pass through unchanged: 41 C4 becomes the five characters A\xc4.
std::string messageEscapedHighBytes(std::string_view text) {
  std::string out;
  for (char c : text) {
    const auto byte = static_cast<std::uint8_t>(c);
    out += byte >= 0x80 ? formatMessage("\\x%02x", byte) : std::string(1, c);
  }
  return out;
}

}  // namespace

Result<std::vector<Message>> DecodeMessages(std::span<const std::uint8_t> region) {
  CPS_TRY(messageCheckRegion(region));
  std::vector<Message> messages;
  bool visible = true;
  for (std::size_t i = 0; i < kMessageCount; ++i) {
    auto record = region.subspan(i * kMessageRecordBytes, kMessageRecordBytes);
    Message m;
    m.Index = static_cast<std::int64_t>(i);
    m.IndexRaw = ConstLeView(record).u32(kMessageIndexOffset);
    // An index word of 5 in record 3 is valid but not active.
    m.Active = m.IndexRaw == i;
    m.Valid = m.IndexRaw < kMessageCount;
    // Once false it stays false: if record 2 holds 0xFFFFFFFF, records 2 to 63 are all hidden,
    // even those whose own index word is valid.
    visible = visible && m.Valid;
    m.CPSVisible = visible;
    const std::string_view text = messageTextBytes(record.subspan(kMessageTextOffset, kMessageTextBytes));
    m.TextEncodingValid = utf8::isValid(text);
    m.Text = m.TextEncodingValid ? std::string(text) : messageEscapedHighBytes(text);
    messages.push_back(std::move(m));
  }
  return messages;
}

Result<Bytes> PatchMessage(std::span<const std::uint8_t> region, std::int64_t index, bool active, std::string_view text) {
  if (index < 0 || index >= static_cast<std::int64_t>(kMessageCount)) {
    return fail(errorf("短信索引必须在 0..%d", kMessageCount - 1));
  }
  CPS_TRY(messageCheckRegion(region));
  auto encoded = EncodeVisibleText(text, kMessageTextBytes, "ascii");
  if (!encoded) return fail(errorf("短信文本：%w", encoded.error()));

  Bytes result(region.begin(), region.end());
  const std::size_t start = static_cast<std::size_t>(index) * kMessageRecordBytes;
  LeView(result).setU32(start + kMessageIndexOffset, active ? static_cast<std::uint32_t>(index) : kMessageInactive);
  // The text is written whatever `active` says, so an inactive message still stores the text it
  // was given.
  std::ranges::copy(*encoded, result.begin() + static_cast<std::ptrdiff_t>(start + kMessageTextOffset));
  return result;
}

}  // namespace cps
