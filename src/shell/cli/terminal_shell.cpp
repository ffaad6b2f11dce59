#include "shell/cli/terminal_shell.hpp"

#include "cps/core/format.hpp"

namespace shell::cli {

void TerminalShell::answerNextDialog(std::string path) {
  std::lock_guard lock(mu_);
  answer_ = std::move(path);
}

// Of the journal only the warnings are shown: the rest repeats what the verb prints.
void TerminalShell::emit(std::string_view event, const ui::Json& payload) {
  if (event == "progress") return progress_.update(payload);
  if (event == "journal" && payload.value("level", std::string()) == "warning") {
    progress_.say("注意：" + payload.value("message", std::string()));
  }
}

cps::Result<std::string> TerminalShell::openFileDialog(const cps::Context&, const std::string& title,
                                                       const ui::FileFilter&) {
  return takeAnswer(title);
}

cps::Result<std::string> TerminalShell::saveFileDialog(const cps::Context&, const std::string& title,
                                                       const std::string&, const ui::FileFilter&) {
  return takeAnswer(title);
}

// A command asking for a file the verb did not name is a fault of the verb, not the user's.
cps::Result<std::string> TerminalShell::takeAnswer(const std::string& title) {
  std::lock_guard lock(mu_);
  if (!answer_) return cps::fail(cps::Error::plain(cps::formatMessage("命令行未给出“%s”所需的文件", title)));
  std::string path = std::move(*answer_);
  answer_.reset();
  return path;
}

}  // namespace shell::cli
