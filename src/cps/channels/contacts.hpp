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

// A contact book: up to 16 entries of 24 bytes, entry i at i × 24: the name (16 bytes
// GBK, zero-padded) and the code (8 bytes of ASCII digits, zero-padded).
namespace cps {

inline constexpr std::size_t kContactBytes = 24;
inline constexpr std::size_t kContactCount = 16;

// A contact book and the region that holds it.
struct ContactKind {
  std::string_view Kind;  // as the page names it
  std::string_view RegionID;
  std::string_view Label;
};

// `dtmf` or `five_tone`, exactly; nullptr for anything else.
const ContactKind* LookupContactKind(std::string_view kind);

struct Contact {
  std::int64_t Index = 0;
  std::string Name;
  std::string Code;

  static constexpr auto fields() {
    return std::tuple{field("index", &Contact::Index), field("name", &Contact::Name), field("code", &Contact::Code)};
  }
};

Result<std::vector<Contact>> DecodeContacts(std::span<const std::uint8_t> region);

// A copy of the region with entry `index` replaced; the code is 0 to 8 digits.
Result<Bytes> PatchContact(std::span<const std::uint8_t> region, std::int64_t index, std::string_view name,
                           std::string_view code);

}  // namespace cps
