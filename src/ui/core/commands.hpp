#pragma once

#include <span>
#include <string>
#include <tuple>

#include "ui/core/handler.hpp"

namespace ui {

// cancelOperation's argument: the operation the caller saw running, when it names one; an
// operation that has taken the gate since is left alone.
struct CancelOperationRequest {
  std::string operation;
  static constexpr auto fields() { return std::tuple{field("operation", &CancelOperationRequest::operation)}; }
};

// window.info: the window's title bar.
cps::Result<Json> windowTitleBar(App& app, const cps::Context& ctx, const EmptyRequest& req);

// The application's own commands: the window, cancelling, and the journal (readJournal,
// the kept entries; saveLog, the page's log text into a file the user chooses).
std::span<const CommandRow> coreCommands();

}  // namespace ui
