/*
 * Declares the Bluetooth scan and the connection by address as commands that take the running
 * Operation and a decoded request and return JSON for the page.
 */
#pragma once

#include <string>
#include <tuple>

#include "cps/core/context.hpp"
#include "ui/core/json.hpp"
#include "ui/core/request.hpp"
#include "ui/core/shell.hpp"

namespace ui {

class App;
class Operation;

struct ConnectBluetoothRequest {
  std::string address;
  static constexpr auto fields() { return std::tuple{field("address", &ConnectBluetoothRequest::address)}; }
};

cps::Result<Json> scanBluetooth(Operation& op, const EmptyRequest& req);
cps::Result<Json> connectBluetooth(Operation& op, const ConnectBluetoothRequest& req);


}  // namespace ui
