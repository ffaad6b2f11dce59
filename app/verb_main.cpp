#include "verb_main.hpp"

#include <condition_variable>
#include <iostream>
#include <mutex>

#include "demo_radio.hpp"
#include "shell/cli/exit_status.hpp"
#include "shell/cli/run_verb.hpp"
#include "signals.hpp"
#include "ui/commands/bindings.hpp"
#include "ui/core/app.hpp"

namespace {

// `demo`: the simulated radio stays on its pseudo-terminal until Ctrl+C.
int serveDemo(const cps::Context& ctx) {
  auto server = startDemoRadio();
  if (!server) {
    std::cerr << "talvex-cps: " << server.error().text() << '\n';
    return shell::cli::kFailedUnchanged;
  }
  std::cout << (*server)->slavePath() << std::endl;
  std::mutex mu;
  std::condition_variable_any never;
  std::unique_lock lock(mu);
  (void)cps::waitFor(ctx, never, lock, [] { return false; });
  return shell::cli::kSucceeded;
}

}  // namespace

int runVerb(const shell::cli::Invocation& invocation, const std::string& version) {
  ignoreBrokenPipes();
  auto ctx = cps::Context::background().withCancel();
  SignalCancellation signals(ctx);
  if (invocation.verb == "demo") return serveDemo(ctx);
  ui::App app(version);
  const ui::CommandTable commands = ui::Bindings(app);
  const int status = shell::cli::runVerb(invocation, app, commands, ctx);
  (void)app.closeRadio();
  return status;
}
