/*
 * Adds the commands that bring channels in and out through CSV and DAT files to a table the caller
 * already holds. The handlers are free functions of differing shape: the CSV import and restage
 * receive a running Operation, while the CSV export receives the App and begins its own.
 */
#include "ui/channels/channel_csv.hpp"
#include "ui/channels/dat_commands.hpp"
#include "ui/core/handler.hpp"

namespace ui {

void bindChannelFileCommands(App& app, CommandTable& table) {
  table.emplace("importChannelCSV", appHandler(app, chooseChannelCSV));
  table.emplace("restageChannelCSV", appHandler(app, restageChannelCSV));
  table.emplace("exportChannelCSV", appHandler(app, exportChannelCSV));
  table.emplace("openDAT", appHandler(app, openDAT));
  table.emplace("newDAT", appHandler(app, newDAT));
  table.emplace("exportDAT", appHandler(app, exportDAT));
}

}  // namespace ui
