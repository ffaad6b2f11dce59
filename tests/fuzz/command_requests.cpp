// Every command's request record, decoded as a shell's call is, run by the shells'
// dispatcher against a connected simulated radio. The first bytes pick the command:
// a command's name and a NUL, else the first byte (in the command table's order);
// the rest is the call's `args` text.
#include <vector>

#include "shell/bridge_calls.hpp"
#include "fuzz_support.hpp"
#include "simulated_app.hpp"

namespace {

fuzzing::SimulatedApp& world() {
  static fuzzing::SimulatedApp* app = new fuzzing::SimulatedApp;
  return *app;
}

const std::vector<std::string>& commandNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const auto& entry : world().commands) out.push_back(entry.first);
    return out;
  }();
  return names;
}

// {id, result} or {id, error: {name, code, message}}, and sendable as text.
void expectReply(const ui::Json& reply) {
  fuzzing::expect(reply.is_object() && reply.value("id", -1) == 7, "a reply that names its call");
  const bool result = reply.contains("result");
  const bool error = reply.contains("error");
  fuzzing::expect(result != error, "a reply with a result or an error");
  if (error) {
    const ui::Json& e = reply["error"];
    fuzzing::expect(e["name"].is_string() && e["code"].is_string() && e["message"].is_string(),
                    "an error with name, code and message");
  }
  auto text = shell::jsonText(reply);
  fuzzing::expect(shell::parseJsonText(text).has_value(), "the reply's text to parse");
}

struct Pick {
  std::string command;
  std::string_view args;
};

Pick pickCommand(std::string_view input) {
  const auto& names = commandNames();
  if (auto end = input.find('\0'); end != std::string_view::npos) {
    const std::string_view name = input.substr(0, end);
    if (world().commands.contains(name)) return {std::string(name), input.substr(end + 1)};
  }
  return {names[static_cast<unsigned char>(input.front()) % names.size()], input.substr(1)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  auto [command, text] = pickCommand(fuzzing::text({data, size}));
  auto args = shell::parseJsonText(text);
  if (!args) return 0;

  world().connectToFreshRadio();
  shell::BridgeCalls calls(world().commands, cps::Context::background());
  expectReply(calls.run({.id = 7, .call = command, .args = std::move(*args)}));
  return 0;
}
