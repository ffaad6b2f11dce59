#pragma once

#include <istream>
#include <optional>
#include <string>

#include "cps/core/context.hpp"
#include "cps/core/error.hpp"

namespace shell {

// Where the request lines of the stdio shell come from.
class LineReader {
 public:
  virtual ~LineReader() = default;
  // The next line without its end-of-line, nothing at the end of input, or the
  // context's error once it is done.
  virtual cps::Result<std::optional<std::string>> readLine(const cps::Context& ctx) = 0;
};

// Lines of a C++ stream. A blocked read does not notice the context.
class StreamLineReader final : public LineReader {
 public:
  explicit StreamLineReader(std::istream& in) : in_(in) {}
  cps::Result<std::optional<std::string>> readLine(const cps::Context& ctx) override;

 private:
  std::istream& in_;
};

// Lines of a file descriptor (standard input); waiting for input stops when the
// context is done.
class FdLineReader final : public LineReader {
 public:
  explicit FdLineReader(int fd) : fd_(fd) {}
  cps::Result<std::optional<std::string>> readLine(const cps::Context& ctx) override;

 private:
  int fd_;
  std::string buffer_;
  bool ended_ = false;
};

}  // namespace shell
