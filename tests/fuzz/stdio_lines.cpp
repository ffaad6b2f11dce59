// Lines on the stdio shell's input: any bytes, lines of any length (the reader here
// takes 4 KiB a line, so over-long lines come up too), calls, cancels and dialog
// answers. The calls reach one command that answers with its arguments.
#include <algorithm>
#include <sstream>

#include "fuzz_support.hpp"
#include "shell/bridge_calls.hpp"
#include "shell/line_reader.hpp"
#include "shell/stdio_shell.hpp"
#include "simulated_app.hpp"

namespace {

constexpr std::size_t kLineLimit = 4096;

struct Shell {
  fuzzing::SimulatedApp world;
  ui::CommandTable echo{{"echo", [](const cps::Context&, const ui::Json& args) -> cps::Result<ui::Json> {
                           return ui::Json{{"args", args}};
                         }}};
};

Shell& shellUnderTest() {
  static Shell* shell = new Shell;
  return *shell;
}

// Each line out is a reply ({id, result} or {id, error}) or an event, in text that parses.
void expectOutputLines(const std::string& output, std::size_t inputLines) {
  std::istringstream lines(output);
  std::string line;
  std::size_t replies = 0;
  while (std::getline(lines, line)) {
    auto json = shell::parseJsonText(line);
    fuzzing::expect(json.has_value() && json->is_object(), "each output line to be a JSON object");
    fuzzing::expect(std::ranges::all_of(line, [](char c) { return static_cast<unsigned char>(c) < 0x80; }),
                    "output in plain ASCII");
    if (json->contains("event")) continue;
    fuzzing::expect(json->contains("id") && (json->contains("result") != json->contains("error")),
                    "a reply with an id and a result or an error");
    ++replies;
  }
  fuzzing::expect(replies <= inputLines, "at most one reply per line");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(fuzzing::text({data, size}));
  std::istringstream in(input);
  shell::StreamLineReader reader(in, kLineLimit);
  std::ostringstream out;
  Shell& s = shellUnderTest();
  auto ran = shell::runStdioShell(s.world.app, s.echo, cps::Context::background(), reader, out);
  fuzzing::expect(ran.has_value(), "a readable input to run to its end");
  expectOutputLines(out.str(), static_cast<std::size_t>(std::ranges::count(input, '\n')) + 1);
  return 0;
}
