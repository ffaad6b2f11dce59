#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "cps/core/error.hpp"
#include "cps/core/record_fields.hpp"

namespace cps {

// A CTCSS/DCS tone as a channel record stores it: a kind byte and a 32-bit value.
// Kinds: 0 none, 1 CTCSS (0.1 Hz), 2 DCS normal, 3 DCS inverted, 4 raw 23-bit,
// 5 raw 24-bit code word. Name, Display and Valid follow from Kind and Value; an edit
// only supplies those two.
struct Tone {
  std::int64_t Kind = 0;
  std::uint32_t Value = 0;
  std::string Name;
  std::string Display;
  bool Valid = false;

  // The display text of the kind and value ("88.5 Hz", "023 I", "U24 0x00ABCD").
  std::string description() const;

  static constexpr auto fields() {
    return std::tuple{field("kind", &Tone::Kind), field("value", &Tone::Value),
                      field("name", &Tone::Name, kWriteOnly), field("display", &Tone::Display, kWriteOnly),
                      field("valid", &Tone::Valid, kWriteOnly)};
  }
};

Tone DecodeTone(std::int64_t kind, std::uint32_t value);

// A tone from the text a user typed for the given kind ("88.5", "023", "0x1A2B3C").
Result<Tone> ParseToneValue(std::int64_t kind, std::string_view text);

// The short receive-tone text of a channel ("CTCSS 88.5 Hz", "DCS 23 N", "无").
std::string toneSummaryText(std::int64_t kind, std::uint32_t value);

}  // namespace cps
