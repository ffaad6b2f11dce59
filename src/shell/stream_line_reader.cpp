/*
 * Reads lines from a C++ stream through the line buffer, and holds the result conversion that both
 * readers share.
 */
#include "shell/line_reader.hpp"

#include "cps/core/crypto.hpp"

namespace shell {

cps::Result<std::optional<std::string>> readerResult(cps::Result<std::string> line) {
  if (!line) return cps::fail(line.error());
  return std::optional<std::string>(std::move(*line));
}

cps::Result<std::optional<std::string>> StreamLineReader::readLine(const cps::Context& ctx) {
  CPS_TRY(ctx.err());
  char chunk[4096];
  while (true) {
    if (auto line = lines_.take()) return readerResult(std::move(*line));
    std::size_t got = 0;
    // Stops at '\n' instead of filling the chunk, which on an interactive stream would block
    // although a line is complete.
    for (int c = 0; got < sizeof chunk && c != '\n';) {
      c = in_.rdbuf()->sbumpc();
      if (c == std::char_traits<char>::eof()) break;
      chunk[got++] = static_cast<char>(c);
    }
    lines_.append({chunk, got});
    cps::secureWipe(chunk, got);
    if (got == 0) {
      // Reading the stream buffer directly leaves the stream's state alone, so the end is marked
      // by hand.
      in_.setstate(std::ios::eofbit);
      if (auto line = lines_.finish()) return readerResult(std::move(*line));
      return std::nullopt;
    }
  }
}

}  // namespace shell
