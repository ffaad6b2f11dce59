/*
 * Adds the handlers for the resource window, its repair and the start-up picture to a command
 * table. Each entry wraps a function and the app through appHandler. bindMaintenanceCommands binds
 * the same names to the same functions, so a rename has to reach both.
 */
#include "ui/core/handler.hpp"
#include "ui/maintenance/resources.hpp"

namespace ui {

void bindResourceCommands(App& app, CommandTable& table) {
  table.emplace("chooseResource", appHandler(app, &chooseResource));
  table.emplace("exportResource", appHandler(app, &exportResource));
  table.emplace("backupBeforeResource", appHandler(app, &backupBeforeResource));
  table.emplace("writeResource", appHandler(app, &writeResource));
  table.emplace("previewResourceRepair", appHandler(app, &previewResourceRepair));
  table.emplace("saveResourceRepairBackup", appHandler(app, &saveResourceRepairBackup));
  table.emplace("writeResourceRepair", appHandler(app, &writeResourceRepair));
  table.emplace("readPicture", appHandler(app, &readPicture));
  table.emplace("choosePicture", appHandler(app, &choosePicture));
  table.emplace("writePicture", appHandler(app, &writePicture));
}

}  // namespace ui
