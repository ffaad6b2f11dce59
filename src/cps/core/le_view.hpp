#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace cps {

// Little-endian field access over a byte span, so that every record codec reads like
// its layout table. Offsets are the caller's contract; out-of-range offsets are bugs.
template <class Byte>
class BasicLeView {
  static_assert(std::is_same_v<std::remove_const_t<Byte>, std::uint8_t>);
  static constexpr bool kWritable = !std::is_const_v<Byte>;

 public:
  BasicLeView(std::span<Byte> bytes) : bytes_(bytes) {}

  std::size_t size() const { return bytes_.size(); }
  std::span<Byte> bytes() const { return bytes_; }
  BasicLeView sub(std::size_t offset, std::size_t length) const { return BasicLeView(bytes_.subspan(offset, length)); }

  std::uint8_t u8(std::size_t at) const { return bytes_[at]; }
  std::uint16_t u16(std::size_t at) const { return static_cast<std::uint16_t>(bytes_[at] | (bytes_[at + 1] << 8)); }
  std::uint32_t u32(std::size_t at) const {
    return static_cast<std::uint32_t>(bytes_[at]) | (static_cast<std::uint32_t>(bytes_[at + 1]) << 8) |
           (static_cast<std::uint32_t>(bytes_[at + 2]) << 16) | (static_cast<std::uint32_t>(bytes_[at + 3]) << 24);
  }
  // `width` bits of the byte at `at`, starting at bit `shift` (0 = least significant).
  std::uint8_t bits(std::size_t at, unsigned shift, unsigned width) const {
    return static_cast<std::uint8_t>((bytes_[at] >> shift) & ((1u << width) - 1));
  }
  bool bit(std::size_t at, unsigned shift) const { return bits(at, shift, 1) != 0; }
  // The raw bytes of a fixed-length field, as a string of bytes.
  std::string raw(std::size_t at, std::size_t length) const {
    return std::string(reinterpret_cast<const char*>(bytes_.data() + at), length);
  }

  void setU8(std::size_t at, std::uint8_t v) const requires kWritable { bytes_[at] = v; }
  void setU16(std::size_t at, std::uint16_t v) const requires kWritable {
    bytes_[at] = static_cast<std::uint8_t>(v);
    bytes_[at + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  void setU32(std::size_t at, std::uint32_t v) const requires kWritable {
    for (int i = 0; i < 4; ++i) bytes_[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  // Replaces `width` bits at `shift`, keeping the byte's other bits.
  void setBits(std::size_t at, unsigned shift, unsigned width, unsigned value) const requires kWritable {
    unsigned mask = ((1u << width) - 1) << shift;
    bytes_[at] = static_cast<std::uint8_t>((bytes_[at] & ~mask) | ((value << shift) & mask));
  }
  void setBit(std::size_t at, unsigned shift, bool value) const requires kWritable { setBits(at, shift, 1, value ? 1 : 0); }
  // Copies `data` into the field and fills the rest of it with `fill`.
  void setRaw(std::size_t at, std::size_t length, std::string_view data, std::uint8_t fill = 0) const
    requires kWritable
  {
    std::size_t n = std::min(length, data.size());
    std::copy_n(reinterpret_cast<const std::uint8_t*>(data.data()), n, bytes_.begin() + at);
    std::fill(bytes_.begin() + at + n, bytes_.begin() + at + length, fill);
  }
  void fill(std::size_t at, std::size_t length, std::uint8_t value) const requires kWritable {
    std::fill_n(bytes_.begin() + at, length, value);
  }

 private:
  std::span<Byte> bytes_;
};

using LeView = BasicLeView<std::uint8_t>;
using ConstLeView = BasicLeView<const std::uint8_t>;

using Bytes = std::vector<std::uint8_t>;

}  // namespace cps
