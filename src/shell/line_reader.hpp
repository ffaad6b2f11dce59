#pragma once

#include <istream>
#include <memory>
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

class FdInput;

// Lines of a file descriptor (standard input); waiting for input stops when the
// context is done. A wait sleeps until input, a cancellation or the context's deadline:
// it never wakes to look. On Windows the descriptor may be a pipe, a file or a console,
// whose typed lines come as UTF-8 ending in '\n'.
class FdLineReader final : public LineReader {
 public:
  explicit FdLineReader(int fd, std::size_t maxLine = kMaxRequestBytes);
  ~FdLineReader() override;
  FdLineReader(const FdLineReader&) = delete;
  FdLineReader& operator=(const FdLineReader&) = delete;

  cps::Result<std::optional<std::string>> readLine(const cps::Context& ctx) override;

 private:
  std::unique_ptr<FdInput> input_;
  LineBuffer lines_;
  bool ended_ = false;
};

// The program's standard input.
std::unique_ptr<LineReader> standardInputReader();

// What LineBuffer hands out, as a reader returns it.
cps::Result<std::optional<std::string>> readerResult(cps::Result<std::string> line);

}  // namespace shell
