/*
 * Hands out lines from a buffer that the platform's input fills.
 */
#include "shell/fd_input.hpp"
#include "shell/line_reader.hpp"

namespace shell {

namespace {
constexpr int kStandardInput = 0;
}  // namespace

FdLineReader::FdLineReader(int fd, std::size_t maxLine) : input_(openFdInput(fd)), lines_(maxLine) {}

FdLineReader::~FdLineReader() = default;

cps::Result<std::optional<std::string>> FdLineReader::readLine(const cps::Context& ctx) {
  while (true) {
    // Buffered lines come first: one read may bring several, and they are returned even after a
    // cancellation.
    if (auto line = lines_.take()) return readerResult(std::move(*line));
    if (ended_) {
      if (auto line = lines_.finish()) return readerResult(std::move(*line));
      return std::nullopt;
    }
    // A wait ended by the context reports more input, so this check ends the loop.
    CPS_TRY(ctx.err());
    CPS_ASSIGN_OR_RETURN(auto&& more, input_->readInto(ctx, lines_));
    ended_ = !more;
  }
}

std::unique_ptr<LineReader> standardInputReader() { return std::make_unique<FdLineReader>(kStandardInput); }

}  // namespace shell
