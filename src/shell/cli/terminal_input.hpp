#pragma once

#include <string>

#include "cps/core/context.hpp"
#include "cps/core/error.hpp"
#include "cps/core/secret.hpp"
#include "shell/line_reader.hpp"

namespace shell::cli {

// The user's answers from standard input, which only counts when it is a terminal (on
// Windows a console). Waiting for a line stops at Ctrl+C (the context's cancellation).
class TerminalInput {
 public:
  explicit TerminalInput(int fd);

  bool interactive() const { return interactive_; }
  // The next line; an empty one at the end of input.
  cps::Result<std::string> readLine(const cps::Context& ctx);
  // A line typed without being shown, after `prompt` on standard error. The echo is off
  // before the prompt shows, so nothing typed in answer to it can be shown.
  cps::Result<cps::Secret<std::string>> readHidden(const cps::Context& ctx, std::string_view prompt);

 private:
  int fd_;
  bool interactive_;
  FdLineReader reader_;
};

}  // namespace shell::cli
