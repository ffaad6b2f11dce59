#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "cps/core/context.hpp"
#include "cps/core/error.hpp"
#include "shell/cli/command_line.hpp"
#include "shell/cli/progress_renderer.hpp"
#include "shell/cli/terminal_input.hpp"
#include "shell/cli/terminal_shell.hpp"
#include "ui/core/shell.hpp"

namespace shell::cli {

// What one verb works with: the bridge commands, its arguments, the terminal.
class VerbSession {
 public:
  VerbSession(const Invocation& invocation, const ui::CommandTable& commands, const cps::Context& ctx,
              TerminalShell& shell, TerminalInput& input, ProgressRenderer& progress)
      : invocation_(invocation), commands_(commands), ctx_(ctx), shell_(shell), input_(input), progress_(progress) {}

  const Invocation& invocation() const { return invocation_; }

  // Runs a bridge command as the page does; Ctrl+C cancels it between blocks.
  cps::Result<ui::Json> call(std::string_view command, const ui::Json& args = ui::Json::object());
  // Runs a command whose file dialog is answered with `path`.
  cps::Result<ui::Json> callWithFile(std::string_view command, const ui::Json& args, const std::string& path);

  // Connects to the radio, or opens the project, that --port, --ble or --dat names,
  // and proves the programming password when the radio asks for one. The status.
  cps::Result<ui::Json> open();

  // Opens a DAT project file as the offline session.
  cps::Result<ui::Json> openProject(const std::string& path);

  // After a write to a project opened with --dat: stores the project back in its file,
  // which is where the write is kept. Nothing for a radio.
  cps::Result<void> keepWrite();

  // Shows what a write will change and asks "写入电台？[y/N]" unless --yes answered it.
  cps::Result<void> confirm(const std::string& preview);

  // A line on standard error, left out with --quiet.
  void note(std::string_view text) const;

 private:
  cps::Result<ui::Json> openPort();
  cps::Result<ui::Json> openBluetooth();
  cps::Result<ui::Json> authenticate();
  cps::Result<cps::Secret<std::string>> password();

  const Invocation& invocation_;
  const ui::CommandTable& commands_;
  const cps::Context& ctx_;
  TerminalShell& shell_;
  TerminalInput& input_;
  ProgressRenderer& progress_;
};

}  // namespace shell::cli
