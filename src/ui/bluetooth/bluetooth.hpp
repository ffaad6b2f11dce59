#pragma once

#include <string>
#include <tuple>

#include "cps/core/context.hpp"
#include "ui/core/json.hpp"
#include "ui/core/request.hpp"
#include "ui/core/shell.hpp"

namespace ui {

class App;

struct ConnectBluetoothRequest {
  std::string address;
  static constexpr auto fields() { return std::tuple{field("address", &ConnectBluetoothRequest::address)}; }
};

cps::Result<Json> scanBluetooth(App& app, const cps::Context& ctx, const EmptyRequest& req);
cps::Result<Json> connectBluetooth(App& app, const cps::Context& ctx, const ConnectBluetoothRequest& req);

void bindBluetoothCommands(App& app, CommandTable& table);

}  // namespace ui
