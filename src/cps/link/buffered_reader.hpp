#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "cps/link/link.hpp"

namespace cps {

// Reads a Link through a buffer so that bytes after one frame wait for the next call.
class BufferedReader {
 public:
  static constexpr std::size_t kDefaultSize = 4096;

  explicit BufferedReader(Link& link, std::size_t size = kDefaultSize);

  Result<std::uint8_t> readByte();
  // Fills `out` completely; a stream that ends early is an EndOfStream error.
  Result<void> readFull(std::span<std::uint8_t> out);
  std::size_t buffered() const { return end_ - start_; }
  std::size_t capacity() const { return buffer_.size(); }
  Link& link() { return link_; }

 private:
  Result<void> fill();

  Link& link_;
  std::vector<std::uint8_t> buffer_;
  std::size_t start_ = 0;
  std::size_t end_ = 0;
};

}  // namespace cps
