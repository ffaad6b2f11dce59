#include "shell/line_reader.hpp"

namespace shell {

cps::Result<std::optional<std::string>> StreamLineReader::readLine(const cps::Context& ctx) {
  if (auto running = ctx.err(); !running) return cps::fail(running.error());
  std::string line;
  if (std::getline(in_, line)) return line;
  if (in_.bad()) return cps::fail(cps::Error::plain("读取输入失败"));
  return std::nullopt;
}

}  // namespace shell
