#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "cps/core/error.hpp"
#include "cps/core/secret.hpp"

namespace shell {

// Splits input into lines of at most `maxLine` bytes, in time linear in the input. The
// bytes of a longer line are dropped as they arrive and the line comes out as an
// invalid_request error. Request lines may carry passwords: whatever the buffer held
// is wiped once it is given up.
class LineBuffer {
 public:
  explicit LineBuffer(std::size_t maxLine) : maxLine_(maxLine) {}

  void append(std::string_view bytes);
  // The next complete line (without its '\n') or an over-long line's error; nothing
  // until more input comes.
  std::optional<cps::Result<std::string>> take();
  // At the end of the input: the unterminated rest, if any.
  std::optional<cps::Result<std::string>> finish();

 private:
  // Gives up the bytes before `end`.
  void drop(std::size_t end);

  const std::size_t maxLine_;
  cps::WipedString buffer_;
  std::size_t start_ = 0;    // where the current line begins
  std::size_t scanned_ = 0;  // no '\n' before this
  bool skipping_ = false;    // inside a line over the limit
};

// The error for a line over `limit` bytes.
cps::Error lineTooLong(std::size_t limit);
// True for lineTooLong's error: the reader goes on with the next line.
bool isLineTooLong(const cps::Error& error);

}  // namespace shell
