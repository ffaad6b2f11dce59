#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "cps/core/error.hpp"
#include "cps/core/record_fields.hpp"
#include "cps/core/le_view.hpp"

// The 64 preset messages, 256 bytes each, message i at i × 256 of the `messages`
// region: 0 the index word (i when active, 0xFFFFFFFF when not), 24 the text (48 bytes
// of ASCII, zero-padded); every other byte is kept as it is.
namespace cps {

inline constexpr std::size_t kMessageCount = 64;
inline constexpr std::size_t kMessageRecordBytes = 256;
inline constexpr std::size_t kMessagesRegionBytes = kMessageCount * kMessageRecordBytes;

struct Message {
  std::int64_t Index = 0;
  bool Active = false;      // the index word is the message's own index
  bool Valid = false;       // the index word is below 64
  bool CPSVisible = false;  // the index words of every message up to this one are below 64
  std::uint32_t IndexRaw = 0;
  std::string Text;
  // False when the text bytes are not UTF-8; bytes of 0x80 and above then show as \xhh.
  bool TextEncodingValid = false;

  static constexpr auto fields() {
    return std::tuple{field("index", &Message::Index),
                      field("active", &Message::Active),
                      field("valid", &Message::Valid),
                      field("cpsVisible", &Message::CPSVisible),
                      field("indexRaw", &Message::IndexRaw),
                      field("text", &Message::Text),
                      field("textEncodingValid", &Message::TextEncodingValid)};
  }
};

Result<std::vector<Message>> DecodeMessages(std::span<const std::uint8_t> region);

// A copy of the region with message `index`'s index word and text replaced.
Result<Bytes> PatchMessage(std::span<const std::uint8_t> region, std::int64_t index, bool active, std::string_view text);

}  // namespace cps
