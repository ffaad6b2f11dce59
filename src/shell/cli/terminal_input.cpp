/*
 * Reads answers from the terminal, with the echo switched off for hidden ones through
 * turnEchoOff(). Both kinds of answer go through the same line reader, so cancellation and the end
 * of input act alike for them.
 */
#include "shell/cli/terminal_input.hpp"

#include <cstdio>
#include <functional>

#include "shell/cli/terminal.hpp"

namespace shell::cli {

namespace {

// The terminal's echo is off while this lives.
class EchoOff {
 public:
  explicit EchoOff(int fd) : turnBackOn_(turnEchoOff(fd)) {}
  ~EchoOff() {
    // Empty when fd is no terminal or the echo could not be changed; calling an empty
    // std::function throws.
    if (turnBackOn_) turnBackOn_();
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  std::function<void()> turnBackOn_;
};

}  // namespace

TerminalInput::TerminalInput(int fd) : fd_(fd), interactive_(isTerminal(fd)), reader_(fd) {}

cps::Result<std::string> TerminalInput::readLine(const cps::Context& ctx) {
  CPS_ASSIGN_OR_RETURN(auto&& line, reader_.readLine(ctx));
  return line.value_or(std::string());
}

cps::Result<cps::Secret<std::string>> TerminalInput::readHidden(const cps::Context& ctx, std::string_view prompt) {
  EchoOff echoOff(fd_);
  std::fwrite(prompt.data(), 1, prompt.size(), stderr);
  std::fflush(stderr);
  auto line = readLine(ctx);
  // The user's Enter was not echoed, so this ends the prompt's line, after a failed or cancelled
  // read too.
  std::fputs("\n", stderr);
  if (!line) return cps::fail(line.error());
  cps::Secret<std::string> secret(std::in_place, *line);
  cps::wipe(*line);
  return secret;
}

}  // namespace shell::cli
