#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "shell/cli/progress_renderer.hpp"
#include "ui/core/shell.hpp"

namespace shell::cli {

// The window a verb's commands see: file dialogs are answered with the path the verb
// put up beforehand, progress events drive the progress renderer, and there is no
// title bar.
class TerminalShell final : public ui::Shell {
 public:
  explicit TerminalShell(ProgressRenderer& progress) : progress_(progress) {}

  // The answer to the next file dialog a command opens.
  void answerNextDialog(std::string path);

  void emit(std::string_view event, const ui::Json& payload) override;
  cps::Result<std::string> openFileDialog(const cps::Context& ctx, const std::string& title,
                                          const ui::FileFilter& filter) override;
  cps::Result<std::string> saveFileDialog(const cps::Context& ctx, const std::string& title,
                                          const std::string& defaultName, const ui::FileFilter& filter) override;
  cps::Result<ui::TitleBarInfo> titleBar() override { return ui::TitleBarInfo{}; }
  cps::Result<void> setDragRegion(int, int) override { return {}; }

 private:
  cps::Result<std::string> takeAnswer(const std::string& title);

  ProgressRenderer& progress_;
  std::mutex mu_;
  std::optional<std::string> answer_;
};

}  // namespace shell::cli
