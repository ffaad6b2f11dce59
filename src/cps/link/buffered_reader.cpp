/*
 * Serves single bytes and exact-length reads from one buffer that is refilled from the link only
 * once it has been used up, because a refill drops whatever the buffer held.
 */
#include "cps/link/buffered_reader.hpp"

#include <algorithm>
#include <cstring>

namespace cps {

BufferedReader::BufferedReader(Link& link, std::size_t size) : link_(link), buffer_(size) {}

Result<void> BufferedReader::fill() {
  start_ = 0;
  end_ = 0;
  auto n = link_.Read(buffer_);
  if (!n) return fail(n.error());
  if (*n == 0) return fail(Error::endOfStream());
  end_ = std::min(*n, buffer_.size());
  return {};
}

Result<std::uint8_t> BufferedReader::readByte() {
  if (start_ == end_) {
    CPS_TRY(fill());
  }
  return buffer_[start_++];
}

// A failure part way leaves the bytes already copied in the output and consumed from the stream.
Result<void> BufferedReader::readFull(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    if (start_ == end_) {
      if (auto r = fill(); !r) return r;
    }
    std::size_t n = std::min(out.size() - done, end_ - start_);
    std::memcpy(out.data() + done, buffer_.data() + start_, n);
    start_ += n;
    done += n;
  }
  return {};
}

}  // namespace cps
