#pragma once

#include <concepts>
#include <functional>

#include "ui/core/app.hpp"
#include "ui/core/request.hpp"
#include "ui/core/shell.hpp"

namespace ui {

// A command method of the application, or a command of an area written as a free
// function of the application: the call's context and its decoded request in, a JSON
// result or an error out.
template <class Target, class Req>
using Method = cps::Result<Json> (Target::*)(const cps::Context&, const Req&);
template <class Req>
using Command = cps::Result<Json> (*)(App&, const cps::Context&, const Req&);

namespace detail {
// Decodes the arguments, runs the command and converts its error.
template <Request Req, class Target, class F>
Handler plainHandler(Target& app, F command) {
  return [&app, command](const cps::Context& ctx, const Json& args) -> cps::Result<Json> {
    auto req = decodeArgs<Req>(args);
    if (!req) return cps::fail(req.error());
    auto result = std::invoke(command, app, ctx, *req);
    if (!result) return cps::fail(bridgeError(result.error()));
    return result;
  };
}
}  // namespace detail

// Plain command.
template <std::derived_from<App> Target, Request Req>
Handler handler(Target& app, Method<Target, Req> method) {
  return detail::plainHandler<Req>(app, method);
}
template <Request Req>
Handler handler(App& app, Command<Req> command) {
  return detail::plainHandler<Req>(app, command);
}

// Records the outcome of a tracked command as the last error: the error's message on
// failure, nothing on success, unchanged on cancellation.
void trackOutcome(App& app, const cps::Result<Json>& result);

// Tracked command: a plain one whose outcome becomes the last error.
template <class Target, class F>
Handler appHandler(Target& app, F command) {
  return [&app, plain = handler(app, command)](const cps::Context& ctx, const Json& args) {
    auto result = plain(ctx, args);
    trackOutcome(app, result);
    return result;
  };
}

}  // namespace ui
