#pragma once

#include <istream>
#include <optional>
#include <string>

#include "cps/core/context.hpp"
#include "cps/core/error.hpp"
#include "shell/bridge_calls.hpp"
#include "shell/line_buffer.hpp"

namespace shell {

// Where the request lines of the stdio shell come from.
class LineReader {
 public:
  virtual ~LineReader() = default;
  // The next line without its end-of-line, nothing at the end of input, or the
  // context's error once it is done. A line longer than the reader takes is skipped
  // and comes out as lineTooLong's error; reading goes on after it.
  virtual cps::Result<std::optional<std::string>> readLine(const cps::Context& ctx) = 0;
};

// Lines of a C++ stream. A blocked read does not notice the context.
class StreamLineReader final : public LineReader {
 public:
  explicit StreamLineReader(std::istream& in, std::size_t maxLine = kMaxRequestBytes) : in_(in), lines_(maxLine) {}
  cps::Result<std::optional<std::string>> readLine(const cps::Context& ctx) override;

 private:
  std::istream& in_;
  LineBuffer lines_;
};

// Lines of a file descriptor (standard input); waiting for input stops when the
// context is done. A wait sleeps until input, a cancellation or the context's deadline:
// it never wakes to look.
class FdLineReader final : public LineReader {
 public:
  explicit FdLineReader(int fd, std::size_t maxLine = kMaxRequestBytes) : fd_(fd), lines_(maxLine) {}
  ~FdLineReader() override;
  FdLineReader(const FdLineReader&) = delete;
  FdLineReader& operator=(const FdLineReader&) = delete;

  cps::Result<std::optional<std::string>> readLine(const cps::Context& ctx) override;

 private:
  // True when fd_ has something to read (or has ended), false when the wait ended for
  // the context.
  cps::Result<bool> waitForInput(const cps::Context& ctx);

  int fd_;
  // An eventfd that a cancellation of the waiting read's context writes to.
  int wake_ = -1;
  LineBuffer lines_;
  bool ended_ = false;
};

// What LineBuffer hands out, as a reader returns it.
cps::Result<std::optional<std::string>> readerResult(cps::Result<std::string> line);

}  // namespace shell
