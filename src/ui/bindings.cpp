/*
 * Ties bridge command names to member functions of App and returns them as one table. A name need
 * not match its method: `window.info` runs windowTitleBar, so a rename on one side leaves the
 * other alone.
 */
#include "ui/handler.hpp"

namespace ui {

CommandTable Bindings(App& app) {
  CommandTable table;
  table.emplace("window.info", handler(app, &App::windowTitleBar));
  table.emplace("bootstrap", handler(app, &App::bootstrap));
  table.emplace("status", handler(app, &App::status));
  table.emplace("listPorts", handler(app, &App::listPorts));
  table.emplace("pollConnection", handler(app, &App::pollConnection));
  table.emplace("connectRadio", appHandler(app, &App::connectRadio));
  table.emplace("readDeviceInfo", appHandler(app, &App::readDeviceInfo));
  table.emplace("disconnectRadio", appHandler(app, &App::disconnectRadio));
  table.emplace("readRegion", appHandler(app, &App::readRegion));
  return table;
}

}  // namespace ui
