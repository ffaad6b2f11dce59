/*
 * Runs one verb from the table and turns its result into terminal output and an exit status. The
 * app gets a terminal shell as its window, and the session hands that shell, the input and the
 * progress renderer to the verb. Results go to standard output, while progress and failure
 * messages go to standard error.
 */
#include "shell/cli/run_verb.hpp"

#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "cps/core/format.hpp"
#include "shell/cli/exit_status.hpp"
#include "shell/cli/terminal.hpp"
#include "shell/cli/verbs.hpp"

namespace shell::cli {

namespace {

// Quiet is tested first, so errorOutputRedraws(), which can change the console's mode on Windows,
// is then not called.
ProgressStyle progressStyle(const Invocation& invocation) {
  if (invocation.quiet) return ProgressStyle::Silent;
  return errorOutputRedraws() ? ProgressStyle::Bar : ProgressStyle::Lines;
}

// What had been done when Ctrl+C stopped the work.
std::string cancelledText(const ProgressStep& last) {
  // Without a total there is no block count to show; with done 12 and total 40 the text ends in
  // 12/40.
  if (last.total <= 0) return "已取消（Ctrl+C）";
  return cps::formatMessage("已取消（Ctrl+C）：%s 已完成 %d/%d 块", last.stage, last.done, last.total);
}

// --json wins over --quiet: with both, the document is still printed.
void printSuccess(const Invocation& invocation, const VerbOutcome& outcome) {
  if (invocation.json) {
    std::cout << outcome.json.dump(2) << '\n';
  } else if (!invocation.quiet) {
    std::cout << outcome.text;
    // Text that lacks a final newline, such as bare base64, gets one; empty text prints nothing.
    if (!outcome.text.empty() && outcome.text.back() != '\n') std::cout << '\n';
  }
  std::cout.flush();
}

// The message is printed even with --quiet. With --json the same text also replaces the message in
// the error document.
ExitStatus printFailure(const Invocation& invocation, const cps::Error& error, const ProgressStep& last) {
  const ExitStatus status = exitStatusOf(error);
  const std::string text = status == kCancelled ? cancelledText(last) : failureText(error);
  std::cerr << "talvex-cps: " << text << '\n';
  if (invocation.json) {
    ui::Json failure = ui::bridgeErrorJson(error);
    failure["message"] = text;
    std::cout << ui::Json{{"error", failure}, {"exitStatus", static_cast<int>(status)}}.dump(2) << '\n';
  }
  return status;
}

}  // namespace

int runVerb(const Invocation& invocation, ui::App& app, const ui::CommandTable& commands, const cps::Context& ctx) {
  ProgressRenderer progress(stderr, progressStyle(invocation));
  auto window = std::make_shared<TerminalShell>(progress);
  app.Attach(window);
  TerminalInput input(STDIN_FILENO);
  VerbSession session(invocation, commands, ctx, *window, input, progress);

  const auto& verbs = verbTable();
  auto verb = verbs.find(invocation.verb);
  cps::Result<VerbOutcome> outcome =
      verb != verbs.end() ? verb->second(session)
                          : cps::fail(usageError(cps::formatMessage("未知操作 %s", invocation.verb)));
  // Ends the progress display before the outcome is printed; last() is still read afterwards for
  // the cancellation text.
  progress.finish();
  if (!outcome) return printFailure(invocation, outcome.error(), progress.last());
  printSuccess(invocation, *outcome);
  return kSucceeded;
}

}  // namespace shell::cli
