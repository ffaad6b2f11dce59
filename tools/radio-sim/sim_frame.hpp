#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "cps/core/le_view.hpp"

// The radio's side of the framing: its receiver splits the program's byte stream into
// requests, its transmitter frames replies.
namespace radiosim {

inline constexpr std::size_t kSerialMaxPayload = 1024;
inline constexpr std::size_t kBluetoothMaxPayload = 191;
inline constexpr std::size_t kFrameOverhead = 8;

// How long `bytes` take on the line at 38400 baud, 10 bits a byte.
inline std::chrono::nanoseconds wireTimeOf(std::size_t bytes) {
  constexpr std::uint64_t kBaud = 38400;
  constexpr std::uint64_t kBitsPerByte = 10;
  return std::chrono::nanoseconds(static_cast<std::uint64_t>(bytes) * kBitsPerByte * 1'000'000'000ull / kBaud);
}

// How a reply frame is spoilt on purpose.
struct FrameDamage {
  bool badCrc = false;
  bool badTrailer = false;
};

cps::Bytes encodeFrame(std::span<const std::uint8_t> payload, bool scrambled, FrameDamage damage = {});

struct Request {
  cps::Bytes payload;
  std::size_t frameSize = 0;
};

// Collects the program's bytes and hands out well-formed request frames. Like the
// radio's receiver it silently skips noise and malformed frames (bad length, trailer
// or CRC) and counts them.
class RequestParser {
 public:
  void feed(std::span<const std::uint8_t> bytes);
  // The next complete, well-formed request, or nothing until more bytes arrive.
  std::optional<Request> next(bool scrambled, std::size_t maxPayload);
  void reset();
  std::size_t rejected() const { return rejected_; }

 private:
  bool huntHeader();
  void compact();

  cps::Bytes buffer_;
  std::size_t start_ = 0;
  std::size_t rejected_ = 0;
};

}  // namespace radiosim
