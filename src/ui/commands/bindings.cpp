#include "ui/commands/bindings.hpp"

#include "ui/bluetooth/commands.hpp"
#include "ui/channels/commands.hpp"
#include "ui/config/commands.hpp"
#include "ui/connection/commands.hpp"
#include "ui/core/commands.hpp"
#include "ui/core/handler.hpp"
#include "ui/maintenance/commands.hpp"
#include "ui/regions/commands.hpp"

namespace ui {

CommandTable Bindings(App& app) {
  CommandTable table;
  for (auto rows : {coreCommands(), connectionCommands(), regionCommands(), channelCommands(), configCommands(),
                    maintenanceCommands(), bluetoothCommands()}) {
    addCommands(table, app, rows);
  }
  return table;
}

}  // namespace ui
