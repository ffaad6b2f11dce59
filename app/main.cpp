// talvex-cps: start-up log, signals, the demonstration radio and the choice of shell.

#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include "cps/config/settings_schema.hpp"
#include "cps/core/log.hpp"
#include "cps/platform/memory.hpp"
#include "cps/platform/startup.hpp"
#include "console.hpp"
#include "demo_radio.hpp"
#include "shell/assets.hpp"
#include "shell/browser_shell.hpp"
#include "shell/cli/command_line.hpp"
#include "shell/line_reader.hpp"
#include "shell/stdio_shell.hpp"
#include "signals.hpp"
#include "startup_error.hpp"
#include "ui/commands/bindings.hpp"
#include "ui/core/app.hpp"
#include "verb_main.hpp"
#include "window_shell.hpp"

namespace {

constexpr std::string_view kBuildVersion = TALVEX_VERSION;

enum class ShellKind { Automatic, Stdio, Browser, Window };

struct Options {
  ShellKind shell = ShellKind::Automatic;
  bool openBrowser = true;
  bool demo = false;
};

// With both stdio and browser chosen, browser wins, as it is assigned last; with neither, the
// shell stays Automatic.
Options windowOptions(const shell::cli::WindowChoice& choice) {
  Options options;
  if (choice.stdio) options.shell = ShellKind::Stdio;
  if (choice.browser) options.shell = ShellKind::Browser;
  options.openBrowser = choice.openBrowser;
  options.demo = choice.demo;
  return options;
}

// Without a choice: the program's window where there is one, else the browser page.
ShellKind resolveShell(ShellKind chosen) {
  if (chosen != ShellKind::Automatic) return chosen;
  return windowShellAvailable() ? ShellKind::Window : ShellKind::Browser;
}

cps::Result<void> runShell(const Options& options, ui::App& app, const ui::CommandTable& commands,
                           const cps::Context& ctx) {
  switch (options.shell) {
    case ShellKind::Stdio: {
      auto in = shell::standardInputReader();
      // The references are good for the whole run: `app` and `ctx` belong to the caller and
      // outlive this call.
      shell::StdioOptions stdio{.allowClose = [&app, &ctx] { return app.AllowClose(ctx); }};
      return shell::runStdioShell(app, commands, ctx, *in, std::cout, stdio);
    }
    case ShellKind::Window:
      return runWindowShell(app, commands, ctx);
    // Browser; Automatic would land here too, but main resolves it before calling run.
    default: {
      shell::BrowserShellOptions browser;
      browser.openBrowser = options.openBrowser;
      browser.urlOut = &std::cout;
      return shell::runBrowserShell(app, commands, ctx, browser);
    }
  }
}

// Connects through the command table's own connectRadio, with the port as its JSON argument; the
// command's value is dropped and only a failure is passed on, with context added.
cps::Result<void> connectDemoRadio(const ui::CommandTable& commands, const cps::Context& ctx, const std::string& path) {
  auto connected = commands.at("connectRadio")(ctx, ui::Json{{"port", path}});
  if (!connected) return cps::fail(cps::errorf("连接模拟电台：%w", connected.error()));
  return {};
}

cps::Result<void> run(const Options& options, ui::App& app, const cps::Context& ctx) {
  // The page and the settings schema are checked first, so a build lacking either fails before a
  // radio or port is touched.
  if (shell::findAsset("/index.html") == nullptr) return cps::fail(cps::Error::plain("内置页面缺少 index.html"));
  CPS_TRY(cps::embeddedSettingsSchema());
  ui::CommandTable commands = ui::Bindings(app);
  // Declared outside the `if` so that the demo radio outlives the shell and is still there when
  // closeRadio runs.
  std::unique_ptr<DemoRadio> demo;
  if (options.demo) {
    CPS_ASSIGN_OR_RETURN(auto&& started, DemoRadio::start());
    demo = std::move(started);
    // Has to come before the connect: this is what makes the port one the app can list and open.
    demo->offerTo(app);
    if (auto connected = connectDemoRadio(commands, ctx, demo->port()); !connected) return connected;
  }
  app.watchPorts(cps::systemPortMonitor());
  // The result is kept rather than returned at once, so that the radio is closed after a failed
  // run as well.
  auto ran = runShell(options, app, commands, ctx);
  (void)app.closeRadio();
  return ran;
}

}  // namespace

int main(int argc, char** argv) {
  // Comes first so that help and error texts below are already printed through it, and is
  // destroyed last, after the app.
  ConsoleText console;
  const std::string version = kBuildVersion.empty() ? "dev" : std::string(kBuildVersion);
  auto line = shell::cli::parseCommandLine(argc, argv, version);
  if (line.printNow) {
    (line.printToError ? std::cerr : std::cout) << *line.printNow;
    return line.exitStatus;
  }
  // Leaves before the start-up log and signals are set up: runVerb makes its own context, signal
  // handling and app.
  if (line.verb) return runVerb(*line.verb, version);
  auto options = windowOptions(line.window);

  ignoreBrokenPipes();
  cps::returnLargeBuffersAtOnce();
  auto log = cps::startupDiagnostics(version);
  // Resolved here and not in runShell, because the error path below must know whether a window was
  // meant before it may open a dialog.
  options.shell = resolveShell(options.shell);
  auto ctx = cps::Context::background().withCancel();
  SignalCancellation signals(ctx);
  ui::App app(version);

  auto ran = run(options, app, ctx);
  // A command cancelled by the signal (the demo's connect) reports the dialog-cancelled error.
  const bool cancelled =
      !ran && (ran.error().is(cps::ErrorKind::Cancelled) || ran.error().is(cps::ErrorKind::DialogCancelled));
  if (!ran && !cancelled) {
    showStartupError(ran.error(), log.path, options.shell == ShellKind::Window);
    cps::logLine(ran.error().text());
    return 1;
  }
  // Reached after a normal end or a cancelled one, so Ctrl+C also exits with 0. A failure has
  // returned above without the cleanup, having passed the log's path to the user's message.
  signals.stop();
  log.cleanup();
  return 0;
}
