/*
 * Builds and parses frames laid out as AB CD, a 16-bit payload length, the payload, its CRC and DC
 * BA. Scrambling covers the payload and the CRC but not the header, length or trailer, so a frame
 * can be delimited before it is unscrambled. The parser appends input in feed(), next() consumes
 * it by advancing start_, and the consumed bytes are erased at the following feed().
 */
#include "sim_frame.hpp"

#include "cps/core/crc16.hpp"
#include "cps/core/protocol_constants.hpp"

namespace radiosim {
namespace {

constexpr std::uint8_t kHeader0 = 0xAB;
constexpr std::uint8_t kHeader1 = 0xCD;
constexpr std::uint8_t kTrailer0 = 0xDC;
constexpr std::uint8_t kTrailer1 = 0xBA;
constexpr std::uint16_t kUncheckedCrc = 0xFFFF;

// XOR undoes itself, so the same call scrambles and unscrambles. The table index restarts at 0 for
// each frame.
void scramble(std::span<std::uint8_t> bytes) {
  const auto& table = cps::protocol::kScrambleTable;
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] ^= table[i % table.size()];
}

std::uint16_t spoiltCrc(std::uint16_t crc) {
  // The spoilt value must not be the one that switches the check off.
  std::uint16_t spoilt = crc ^ 0x0001;
  // For example, 0xFFFE would become 0xFFFF, so it is turned into 0xFFFC instead.
  return spoilt == kUncheckedCrc ? static_cast<std::uint16_t>(crc ^ 0x0002) : spoilt;
}

}  // namespace

cps::Bytes encodeFrame(std::span<const std::uint8_t> payload, bool scrambled, FrameDamage damage) {
  const std::size_t n = payload.size();
  cps::Bytes frame(n + kFrameOverhead);
  cps::LeView view(frame);
  view.setU8(0, kHeader0);
  view.setU8(1, kHeader1);
  view.setU16(2, static_cast<std::uint16_t>(n));
  std::copy(payload.begin(), payload.end(), frame.begin() + 4);
  std::uint16_t crc = cps::crc16X25(payload);
  view.setU16(4 + n, damage.badCrc ? spoiltCrc(crc) : crc);
  if (scrambled) scramble(view.bytes().subspan(4, n + 2));
  view.setU8(6 + n, kTrailer0);
  view.setU8(7 + n, damage.badTrailer ? static_cast<std::uint8_t>(kTrailer1 ^ 0x01) : kTrailer1);
  return frame;
}

void RequestParser::feed(std::span<const std::uint8_t> bytes) {
  compact();
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

void RequestParser::reset() {
  buffer_.clear();
  start_ = 0;
}

void RequestParser::compact() {
  if (start_ == 0) return;
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
  start_ = 0;
}

// Moves to the next 0xAB 0xCD; without one, keeps only a trailing 0xAB.
bool RequestParser::huntHeader() {
  for (std::size_t i = start_; i + 1 < buffer_.size(); ++i) {
    if (buffer_[i] == kHeader0 && buffer_[i + 1] == kHeader1) {
      start_ = i;
      return true;
    }
  }
  // A last 0xAB may be the first half of a header whose 0xCD comes with the next feed().
  bool keepLast = !buffer_.empty() && buffer_.back() == kHeader0 && start_ < buffer_.size();
  start_ = keepLast ? buffer_.size() - 1 : buffer_.size();
  return false;
}

std::optional<Request> RequestParser::next(bool scrambled, std::size_t maxPayload) {
  while (huntHeader()) {
    cps::ConstLeView rest(std::span<const std::uint8_t>(buffer_).subspan(start_));
    if (rest.size() < 4) return std::nullopt;
    const std::size_t n = rest.u16(2);
    if (n < 4 || n > maxPayload) {
      // Only the header and length are skipped, as a bad length cannot tell where the frame ends.
      start_ += 4;
      ++rejected_;
      continue;
    }
    const std::size_t frameSize = n + kFrameOverhead;
    if (rest.size() < frameSize) return std::nullopt;
    // The whole frame is consumed before its checks, so a bad trailer or CRC drops all of it and
    // the hunt resumes behind it.
    start_ += frameSize;

    cps::Bytes body(rest.bytes().begin() + 4, rest.bytes().begin() + 6 + static_cast<std::ptrdiff_t>(n));
    if (rest.u8(6 + n) != kTrailer0 || rest.u8(7 + n) != kTrailer1) {
      ++rejected_;
      continue;
    }
    if (scrambled) scramble(body);
    // The CRC follows the payload in body, so it must be read before the resize cuts it off.
    std::uint16_t crc = cps::ConstLeView(body).u16(n);
    body.resize(n);
    if (crc != cps::crc16X25(body)) {
      ++rejected_;
      continue;
    }
    return Request{std::move(body), frameSize};
  }
  return std::nullopt;
}

}  // namespace radiosim
