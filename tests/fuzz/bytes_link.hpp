// A link whose peer sends the fuzz input, in pieces of sizes the input also picks, then
// either closes the line or, once told to, repeats one answer for as long as it is read.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>

#include "cps/core/le_view.hpp"
#include "cps/link/link.hpp"
#include "fuzz_support.hpp"

namespace fuzzing {

class BytesLink final : public cps::Link {
 public:
  explicit BytesLink(std::span<const std::uint8_t> incoming) : incoming_(incoming) {}

  // What the peer sends, again and again, once the input is used up.
  void repeatWhenDone(cps::Bytes answer) { answer_ = std::move(answer); }

  cps::Result<std::size_t> Read(std::span<std::uint8_t> buffer) override {
    if (incoming_.empty()) incoming_ = answer_;
    if (incoming_.empty()) return cps::fail(cps::Error::endOfStream());
    if (buffer.empty()) return 0;
    // The first byte of each piece says how long the piece is (1..16 bytes).
    std::size_t piece = 1 + incoming_.front() % 16;
    std::size_t n = std::min({piece, incoming_.size(), buffer.size()});
    std::copy_n(incoming_.begin(), n, buffer.begin());
    incoming_ = incoming_.subspan(n);
    return n;
  }
  cps::Result<std::size_t> Write(std::span<const std::uint8_t> bytes) override {
    written_.insert(written_.end(), bytes.begin(), bytes.end());
    return bytes.size();
  }
  cps::Result<void> SetDeadline(cps::Clock::time_point) override { return {}; }

  const cps::Bytes& written() const { return written_; }

 private:
  std::span<const std::uint8_t> incoming_;
  cps::Bytes answer_;
  cps::Bytes written_;
};

}  // namespace fuzzing
