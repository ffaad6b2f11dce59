/*
 * Decodes a region of fixed-size contact entries into a list and patches single entries in a copy
 * of such a region. Both directions use the same layout, a GB2312 name followed by an ASCII digit
 * code. Neither talks to the radio; the caller supplies the region and gets the new bytes back.
 */
#include "cps/channels/contacts.hpp"

#include <algorithm>
#include <array>

#include "cps/core/format.hpp"
#include "cps/text/text_field.hpp"

namespace cps {
namespace {

// Name and code together fill the 24-byte entry, with the code at offset 16.
constexpr int kContactNameBytes = 16;
constexpr int kContactCodeBytes = 8;

constexpr std::array<ContactKind, 2> kContactKinds{{
    {"dtmf", "dtmf_contacts", "DTMF 联系人"},
    {"five_tone", "five_contacts", "五音联系人"},
}};

bool contactOnlyDigits(std::string_view code) {
  return std::ranges::all_of(code, [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

const ContactKind* LookupContactKind(std::string_view kind) {
  auto row = std::ranges::find(kContactKinds, kind, &ContactKind::Kind);
  // Points into the constant table, so the caller must not free it.
  return row == kContactKinds.end() ? nullptr : &*row;
}

Result<std::vector<Contact>> DecodeContacts(std::span<const std::uint8_t> region) {
  // An empty region passes and gives an empty list; the upper limit is 16 × 24 = 384 bytes.
  if (region.size() % kContactBytes != 0 || region.size() > kContactBytes * kContactCount) {
    return fail(Error::plain("联系人区域长度必须为 24 B 的整倍数且最多 16 条"));
  }
  std::vector<Contact> contacts;
  for (std::size_t offset = 0; offset < region.size(); offset += kContactBytes) {
    auto entry = region.subspan(offset, kContactBytes);
    contacts.push_back({.Index = static_cast<std::int64_t>(offset / kContactBytes),
                        .Name = DecodeVisibleText(entry.first(kContactNameBytes), "gb2312"),
                        .Code = DecodeVisibleText(entry.subspan(kContactNameBytes, kContactCodeBytes), "ascii")});
  }
  return contacts;
}

Result<Bytes> PatchContact(std::span<const std::uint8_t> region, std::int64_t index, std::string_view name,
                           std::string_view code) {
  // The negative test must come before the unsigned cast. Index 15 needs 16 × 24 = 384 bytes in
  // the region.
  if (index < 0 || static_cast<std::uint64_t>(index + 1) * kContactBytes > region.size()) {
    return fail(Error::plain("联系人索引超出区域"));
  }
  if (code.size() > static_cast<std::size_t>(kContactCodeBytes)) return fail(Error::plain("联系人代码最多 8 位数字"));
  if (!contactOnlyDigits(code)) return fail(Error::plain("联系人代码只能包含数字 0..9"));
  auto encodedName = EncodeVisibleText(name, kContactNameBytes, "gb2312");
  if (!encodedName) return fail(errorf("联系人名称：%w", encodedName.error()));
  auto encodedCode = EncodeVisibleText(code, kContactCodeBytes, "ascii");
  if (!encodedCode) return fail(errorf("联系人代码：%w", encodedCode.error()));

  // Copied only after both fields have been encoded, so a refused name or code yields an error and
  // no partly patched region.
  Bytes result(region.begin(), region.end());
  auto entry = result.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(index) * kContactBytes);
  std::ranges::copy(*encodedName, entry);
  std::ranges::copy(*encodedCode, entry + kContactNameBytes);
  return result;
}

}  // namespace cps
