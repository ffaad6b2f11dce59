#pragma once

#include <concepts>

#include "ui/app.hpp"
#include "ui/request.hpp"
#include "ui/shell.hpp"

namespace ui {

// A command method of the application: the call's context and its decoded request in,
// a JSON result or an error out.
template <class Target, class Req>
using Method = cps::Result<Json> (Target::*)(const cps::Context&, const Req&);

// Plain command: decodes the arguments, runs the method and converts its error.
template <std::derived_from<App> Target, Request Req>
Handler handler(Target& app, Method<Target, Req> method) {
  return [&app, method](const cps::Context& ctx, const Json& args) -> cps::Result<Json> {
    auto req = decodeArgs<Req>(args);
    if (!req) return cps::fail(req.error());
    auto result = (app.*method)(ctx, *req);
    if (!result) return cps::fail(bridgeError(result.error()));
    return result;
  };
}

// Records the outcome of a tracked command as the last error: the error's message on
// failure, nothing on success, unchanged on cancellation.
void trackOutcome(App& app, const cps::Result<Json>& result);

// Tracked command: a plain one whose outcome becomes the last error.
template <std::derived_from<App> Target, Request Req>
Handler appHandler(Target& app, Method<Target, Req> method) {
  return [&app, plain = handler(app, method)](const cps::Context& ctx, const Json& args) {
    auto result = plain(ctx, args);
    trackOutcome(app, result);
    return result;
  };
}

}  // namespace ui
