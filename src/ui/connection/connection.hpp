/*
 * Declares the request records and handlers of the connection commands. The first parameter tells
 * how a handler runs: one that takes an App is registered as plain, one that takes an Operation as
 * gated. Each record names its JSON keys in `fields()`.
 */
#pragma once

#include <string>
#include <tuple>

#include "cps/core/context.hpp"
#include "cps/core/error.hpp"
#include "ui/core/json.hpp"
#include "ui/core/request.hpp"

namespace ui {

class App;
class Operation;

// connectRadio
struct ConnectRequest {
  // Must not be empty. It may be a device name or a link to one; portRecord resolves it to the
  // enumerated device.
  std::string port;
  static constexpr auto fields() { return std::tuple{field("port", &ConnectRequest::port)}; }
};

// rebootRadio
struct RebootRequest {
  // Checked together with the word REBOOT before the radio is touched.
  std::string confirmation;
  static constexpr auto fields() { return std::tuple{field("confirmation", &RebootRequest::confirmation)}; }
};

cps::Result<Json> bootstrap(App& app, const cps::Context& ctx, const EmptyRequest& req);
cps::Result<Json> status(App& app, const cps::Context& ctx, const EmptyRequest& req);
cps::Result<Json> listPorts(App& app, const cps::Context& ctx, const EmptyRequest& req);
cps::Result<Json> pollConnection(App& app, const cps::Context& ctx, const EmptyRequest& req);
cps::Result<Json> connectRadio(Operation& op, const ConnectRequest& req);
cps::Result<Json> disconnectRadio(Operation& op, const EmptyRequest& req);
cps::Result<Json> readDeviceInfo(Operation& op, const EmptyRequest& req);
cps::Result<Json> rebootRadio(Operation& op, const RebootRequest& req);

}  // namespace ui
