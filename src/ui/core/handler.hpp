#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "ui/core/app.hpp"
#include "ui/core/operation.hpp"
#include "ui/core/request.hpp"
#include "ui/core/shell.hpp"

namespace ui {

// The two shapes of a command: behind the busy gate its row takes, or on the application
// itself (read-only commands, and commands that check something before they take the gate).
template <class Req>
using GatedCommand = cps::Result<Json> (*)(Operation&, const Req&);
template <class Req>
using AppCommand = cps::Result<Json> (*)(App&, const cps::Context&, const Req&);

// One row of an area's command table: the bridge name and how to make its handler for
// an application.
struct CommandRow {
  std::string_view name;
  std::function<Handler(App&)> bind;
};

// Records the outcome of a tracked command as the last error: the error's message on
// failure, nothing on success, unchanged on cancellation.
void trackOutcome(App& app, const cps::Result<Json>& result);

namespace detail {
// Decodes the arguments, runs the command and converts its error; a tracked command's
// outcome becomes the last error.
template <Request Req, class Run>
Handler commandHandler(App& app, bool tracked, Run run) {
  return [&app, tracked, run](const cps::Context& ctx, const Json& args) -> cps::Result<Json> {
    cps::Result<Json> result = [&]() -> cps::Result<Json> {
      CPS_ASSIGN_OR_RETURN(auto&& req, decodeArgs<Req>(args));
      auto outcome = run(app, ctx, req);
      if (!outcome) return cps::fail(bridgeError(outcome.error()));
      return outcome;
    }();
    if (tracked) trackOutcome(app, result);
    return result;
  };
}
}  // namespace detail

// A command whose outcome is not recorded: status reads and the like.
template <Request Req>
CommandRow plain(std::string_view name, AppCommand<Req> command) {
  return {name, [command](App& app) { return detail::commandHandler<Req>(app, false, command); }};
}

// A command whose outcome becomes the last error and that takes the gate itself, if at all.
template <Request Req>
CommandRow tracked(std::string_view name, AppCommand<Req> command) {
  return {name, [command](App& app) { return detail::commandHandler<Req>(app, true, command); }};
}

// A tracked command that runs behind the busy gate under `gateName`, the operation the
// page shows. The arguments are decoded first; the gate is released before the outcome
// is recorded.
template <Request Req>
CommandRow gated(std::string_view name, GatedCommand<Req> command, std::string_view gateName) {
  return {name, [command, gateName](App& app) {
            return detail::commandHandler<Req>(
                app, true, [command, gateName](App& owner, const cps::Context& ctx, const Req& req) -> cps::Result<Json> {
                  CPS_ASSIGN_OR_RETURN(auto&& op, owner.begin(ctx, std::string(gateName)));
                  return command(op, req);
                });
          }};
}

// Adds the rows' handlers for `app` to the table.
void addCommands(CommandTable& table, App& app, std::span<const CommandRow> rows);

}  // namespace ui
