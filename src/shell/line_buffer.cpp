#include "shell/line_buffer.hpp"

#include <algorithm>

#include "cps/core/format.hpp"

namespace shell {

cps::Error lineTooLong(std::size_t limit) {
  return cps::Error::bridge(cps::ErrorCode::InvalidRequest, cps::formatMessage("请求无效：请求行超过 %d B 上限", limit));
}

bool isLineTooLong(const cps::Error& error) {
  return error.kind() == cps::ErrorKind::Bridge && error.hasCode(cps::ErrorCode::InvalidRequest);
}

void LineBuffer::append(std::string_view bytes) {
  // Room is made at the front first, so that the buffer holds no more than one line.
  if (start_ > 0) drop(start_);
  buffer_.append(bytes);
}

std::optional<cps::Result<std::string>> LineBuffer::take() {
  const std::size_t end = buffer_.find('\n', scanned_);
  if (end == std::string::npos) {
    scanned_ = buffer_.size();
    if (buffer_.size() - start_ > maxLine_) skipping_ = true;
    if (skipping_) {
      // The grown buffer goes (wiped by its allocator): the rest of the line is
      // dropped chunk by chunk.
      buffer_ = cps::WipedString();
      start_ = scanned_ = 0;
    }
    return std::nullopt;
  }
  const std::size_t length = end - start_;
  const bool overLong = skipping_ || length > maxLine_;
  std::optional<cps::Result<std::string>> line;
  if (overLong) {
    line = cps::fail(lineTooLong(maxLine_));
  } else {
    line = std::string(buffer_.data() + start_, length);
  }
  skipping_ = false;
  start_ = end + 1;
  scanned_ = start_;
  return line;
}

std::optional<cps::Result<std::string>> LineBuffer::finish() {
  if (auto line = take()) return line;
  const bool overLong = skipping_;
  const bool rest = start_ < buffer_.size();
  std::string text(buffer_.data() + start_, buffer_.size() - start_);
  drop(buffer_.size());
  skipping_ = false;
  if (overLong) return cps::fail(lineTooLong(maxLine_));
  if (rest) return text;
  return std::nullopt;
}

void LineBuffer::drop(std::size_t end) {
  buffer_.erase(0, end);
  cps::wipeSpare(buffer_);
  start_ -= std::min(start_, end);
  scanned_ -= std::min(scanned_, end);
}

}  // namespace shell
