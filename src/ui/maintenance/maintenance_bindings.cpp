#include "ui/core/handler.hpp"
#include "ui/maintenance/backups.hpp"

namespace ui {

void bindMaintenanceCommands(App& app, CommandTable& table) {
  table.emplace("saveBackup", appHandler(app, &saveBackup));
  table.emplace("chooseBackup", appHandler(app, &chooseBackup));
  table.emplace("restoreBackup", appHandler(app, &restoreBackup));
  table.emplace("compareBackup", appHandler(app, &compareBackup));
}

}  // namespace ui
