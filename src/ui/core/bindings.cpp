/*
 * Builds the table that pairs the command names callers send with member functions of one App. The
 * commands listed here are bound directly, through one of two wrappers, `handler` or `appHandler`.
 * The other areas then add their own commands to the same table, which is returned by value. No
 * listed method is called while the table is built.
 */
#include "ui/bluetooth/bluetooth.hpp"
#include "ui/channels/channel_csv.hpp"
#include "ui/channels/lists.hpp"
#include "ui/config/config.hpp"
#include "ui/maintenance/backups.hpp"
#include "ui/core/handler.hpp"
#include "ui/core/journal.hpp"

namespace ui {

// The same `app` goes into each wrapper and each area function, so a table serves one application
// and a second App needs its own.
CommandTable Bindings(App& app) {
  CommandTable table;
  // The string is what callers send and need not match the method: "window.info" reaches
  // windowTitleBar. Changing the string breaks callers, while renaming the method does not.
  table.emplace("window.info", handler(app, &App::windowTitleBar));
  table.emplace("bootstrap", handler(app, &App::bootstrap));
  table.emplace("status", handler(app, &App::status));
  table.emplace("listPorts", handler(app, &App::listPorts));
  table.emplace("pollConnection", handler(app, &App::pollConnection));
  table.emplace("cancelOperation", handler(app, &App::cancelOperation));
  table.emplace("connectRadio", appHandler(app, &App::connectRadio));
  table.emplace("readDeviceInfo", appHandler(app, &App::readDeviceInfo));
  table.emplace("disconnectRadio", appHandler(app, &App::disconnectRadio));
  table.emplace("readRegion", appHandler(app, &App::readRegion));
  table.emplace("previewRegionWrite", appHandler(app, &App::previewRegionWrite));
  table.emplace("previewRegionTransaction", appHandler(app, &App::previewRegionTransaction));
  table.emplace("writeRegionTransaction", appHandler(app, &App::writeRegionTransaction));
  table.emplace("unlockHidden", appHandler(app, &App::unlockHidden));
  table.emplace("rebootRadio", appHandler(app, &App::rebootRadio));
  table.emplace("authenticate", appHandler(app, &App::authenticate));
  table.emplace("changeStartupPassword", appHandler(app, &App::changeStartupPassword));
  table.emplace("changeProgrammingPassword", appHandler(app, &App::changeProgrammingPassword));
  table.emplace("readChannels", appHandler(app, &App::readChannels));
  table.emplace("saveChannel", appHandler(app, &App::saveChannel));
  table.emplace("deleteChannel", appHandler(app, &App::deleteChannel));
  table.emplace("readChannelGrid", appHandler(app, &App::readChannelGrid));
  table.emplace("previewChannelGrid", appHandler(app, &App::previewChannelGrid));
  table.emplace("previewChannelCopy", appHandler(app, &App::previewChannelCopy));
  // These calls fill the local table in place, so an area's commands are missing unless its
  // function runs before the return.
  bindConfigCommands(app, table);
  bindListCommands(app, table);
  bindMaintenanceCommands(app, table);
  bindBluetoothCommands(app, table);
  bindChannelFileCommands(app, table);
  bindJournalCommands(app, table);
  return table;
}

}  // namespace ui
