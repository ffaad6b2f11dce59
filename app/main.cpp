// talvex-cps: start-up log, signals, the demonstration radio and the choice of shell.

#include <unistd.h>

#include <iostream>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "cps/config/settings_schema.hpp"
#include "cps/core/log.hpp"
#include "cps/platform/startup.hpp"
#include "demo_image.hpp"
#include "pty_server.hpp"
#include "shell/assets.hpp"
#include "shell/browser_shell.hpp"
#include "shell/line_reader.hpp"
#include "shell/stdio_shell.hpp"
#include "signals.hpp"
#include "startup_error.hpp"
#include "ui/core/app.hpp"

#if TALVEX_HAVE_GTK
#include "shell/gtk_shell.hpp"
#endif

namespace {

constexpr std::string_view kBuildVersion = TALVEX_VERSION;

constexpr std::string_view kUsage =
    "Usage: talvex-cps [--stdio | --browser [--no-open]] [--demo]\n"
    "Programming software for the Talvex radio. Without options it opens its window, or\n"
    "serves the page to the browser when no display can be opened.\n\n"
    "  --stdio     JSON lines on standard input and output, no window (automation)\n"
    "  --browser   serve the page on 127.0.0.1 and open it in the browser\n"
    "  --no-open   with the browser page: print its address without opening a browser\n"
    "  --demo      connect to a simulated radio instead of a real one\n"
    "  --help      show this text\n";

enum class ShellKind { Automatic, Stdio, Browser, Window };

struct Options {
  ShellKind shell = ShellKind::Automatic;
  bool openBrowser = true;
  bool demo = false;
  bool help = false;
};

cps::Result<Options> parseOptions(int argc, char** argv) {
  Options options;
  for (std::string_view arg : std::span(argv + 1, argc > 1 ? static_cast<std::size_t>(argc - 1) : 0)) {
    ShellKind chosen = ShellKind::Automatic;
    if (arg == "--stdio") {
      chosen = ShellKind::Stdio;
    } else if (arg == "--browser") {
      chosen = ShellKind::Browser;
    } else if (arg == "--no-open") {
      options.openBrowser = false;
    } else if (arg == "--demo") {
      options.demo = true;
    } else if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else {
      return cps::fail(cps::Error::plain("未知选项 " + std::string(arg)));
    }
    if (chosen == ShellKind::Automatic) continue;
    if (options.shell != ShellKind::Automatic && options.shell != chosen) {
      return cps::fail(cps::Error::plain("--stdio 与 --browser 只能选一个"));
    }
    options.shell = chosen;
  }
  return options;
}

// Without a choice: the window where a display can be opened, else the browser page.
ShellKind resolveShell(ShellKind chosen) {
  if (chosen != ShellKind::Automatic) return chosen;
#if TALVEX_HAVE_GTK
  if (shell::gtkDisplayAvailable()) return ShellKind::Window;
#endif
  return ShellKind::Browser;
}

cps::Result<void> runShell(const Options& options, ui::App& app, const ui::CommandTable& commands,
                           const cps::Context& ctx) {
  switch (options.shell) {
    case ShellKind::Stdio: {
      shell::FdLineReader in(STDIN_FILENO);
      shell::StdioOptions stdio{.allowClose = [&app, &ctx] { return app.AllowClose(ctx); }};
      return shell::runStdioShell(app, commands, ctx, in, std::cout, stdio);
    }
#if TALVEX_HAVE_GTK
    case ShellKind::Window:
      return shell::runGtkShell(app, commands, ctx, shell::GtkShellOptions{});
#endif
    default: {
      shell::BrowserShellOptions browser;
      browser.openBrowser = options.openBrowser;
      browser.urlOut = &std::cout;
      return shell::runBrowserShell(app, commands, ctx, browser);
    }
  }
}

// A programmed simulated radio on a pseudo-terminal, connected like a radio on a serial port.
cps::Result<std::unique_ptr<radiosim::PtyServer>> startDemoRadio() {
  radiosim::Options simOptions;
  simOptions.wireTime = true;
  auto radio = std::make_shared<radiosim::SimRadio>(simOptions);
  CPS_ASSIGN_OR_RETURN(auto&& image, radiosim::demoImage());
  CPS_TRY(radio->loadImage(image));
  auto server = radiosim::PtyServer::open(radio);
  if (!server) return cps::fail(cps::errorf("启动模拟电台：%w", server.error()));
  cps::logf("演示模式：模拟电台位于 %s", (*server)->slavePath());
  return server;
}

// The simulated radio's port, listed with the system's ports so that the page offers it.
void listDemoPort(ui::App& app, const std::string& path) {
  cps::SerialPort port;
  port.Path = path;
  port.Device = path;
  port.Product = "模拟电台";
  port.Kind = "模拟电台（演示）";
  port.NormalRadio = true;
  app.configure([&](ui::Dependencies& uses) {
    uses.portEnumerator = cps::withExtraPorts(uses.portEnumerator, {port});
  });
}

cps::Result<void> connectDemoRadio(const ui::CommandTable& commands, const cps::Context& ctx, const std::string& path) {
  auto connected = commands.at("connectRadio")(ctx, ui::Json{{"port", path}});
  if (!connected) return cps::fail(cps::errorf("连接模拟电台：%w", connected.error()));
  return {};
}

cps::Result<void> run(const Options& options, ui::App& app, const cps::Context& ctx) {
  if (shell::findAsset("/index.html") == nullptr) return cps::fail(cps::Error::plain("内置页面缺少 index.html"));
  CPS_TRY(cps::embeddedSettingsSchema());
  ui::CommandTable commands = ui::Bindings(app);
  std::unique_ptr<radiosim::PtyServer> demo;
  if (options.demo) {
    CPS_ASSIGN_OR_RETURN(auto&& started, startDemoRadio());
    demo = std::move(started);
    listDemoPort(app, demo->slavePath());
    if (auto connected = connectDemoRadio(commands, ctx, demo->slavePath()); !connected) return connected;
  }
  app.watchPorts(cps::systemPortMonitor());
  auto ran = runShell(options, app, commands, ctx);
  (void)app.closeRadio();
  return ran;
}

}  // namespace

int main(int argc, char** argv) {
  auto options = parseOptions(argc, argv);
  if (!options) {
    std::cerr << "talvex-cps: " << options.error().text() << "\n" << kUsage;
    return 2;
  }
  if (options->help) {
    std::cout << kUsage;
    return 0;
  }
  const std::string version = kBuildVersion.empty() ? "dev" : std::string(kBuildVersion);

  ignoreBrokenPipes();
  auto log = cps::startupDiagnostics(version);
  options->shell = resolveShell(options->shell);
  auto ctx = cps::Context::background().withCancel();
  SignalCancellation signals(ctx);
  ui::App app(version);

  auto ran = run(*options, app, ctx);
  // A command cancelled by the signal (the demo's connect) reports the dialog-cancelled error.
  const bool cancelled =
      !ran && (ran.error().is(cps::ErrorKind::Cancelled) || ran.error().is(cps::ErrorKind::DialogCancelled));
  if (!ran && !cancelled) {
    showStartupError(ran.error(), log.path, options->shell == ShellKind::Window);
    cps::logLine(ran.error().text());
    return 1;
  }
  signals.stop();
  log.cleanup();
  return 0;
}
