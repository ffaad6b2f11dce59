/*
 * Runs a verb without a shell: signals cancel the context, and the radio is closed before the
 * status is returned.
 */
#include "verb_main.hpp"

#include "demo_radio.hpp"
#include "shell/cli/run_verb.hpp"
#include "signals.hpp"
#include "ui/commands/bindings.hpp"
#include "ui/core/app.hpp"

int runVerb(const shell::cli::Invocation& invocation, const std::string& version) {
  ignoreBrokenPipes();
  auto ctx = cps::Context::background().withCancel();
  SignalCancellation signals(ctx);
  // Served before an app is built, as it needs only the context.
  if (invocation.verb == "demo") return serveDemoRadio(ctx);
  ui::App app(version);
  const ui::CommandTable commands = ui::Bindings(app);
  const int status = shell::cli::runVerb(invocation, app, commands, ctx);
  (void)app.closeRadio();
  return status;
}
