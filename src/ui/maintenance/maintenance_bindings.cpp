/*
 * Fills a command table with the handlers for the maintenance commands. bindMaintenanceCommands
 * adds one entry per command, wrapping the function and the app through appHandler under the
 * command's name. The same names appear in the rows of maintenanceCommands, so a renamed command
 * has to be changed in both lists.
 */
#include "ui/core/handler.hpp"
#include "ui/maintenance/backups.hpp"
#include "ui/maintenance/firmware.hpp"
#include "ui/maintenance/resources.hpp"

namespace ui {

// Each name is written twice, as a string and as a function, and the compiler does not check that
// the two agree.
void bindMaintenanceCommands(App& app, CommandTable& table) {
  table.emplace("saveBackup", appHandler(app, &saveBackup));
  table.emplace("chooseBackup", appHandler(app, &chooseBackup));
  table.emplace("restoreBackup", appHandler(app, &restoreBackup));
  table.emplace("compareBackup", appHandler(app, &compareBackup));
  table.emplace("chooseFirmware", appHandler(app, &chooseFirmware));
  table.emplace("probeBootMode", appHandler(app, &probeBootMode));
  table.emplace("flashFirmware", appHandler(app, &flashFirmware));
  table.emplace("chooseResource", appHandler(app, &chooseResource));
  table.emplace("exportResource", appHandler(app, &exportResource));
  table.emplace("backupBeforeResource", appHandler(app, &backupBeforeResource));
  table.emplace("writeResource", appHandler(app, &writeResource));
  table.emplace("previewResourceRepair", appHandler(app, &previewResourceRepair));
  table.emplace("saveResourceRepairBackup", appHandler(app, &saveResourceRepairBackup));
  table.emplace("writeResourceRepair", appHandler(app, &writeResourceRepair));
  table.emplace("readPicture", appHandler(app, &readPicture));
  table.emplace("choosePicture", appHandler(app, &choosePicture));
  table.emplace("convertPicture", appHandler(app, &convertPicture));
  table.emplace("writePicture", appHandler(app, &writePicture));
}

}  // namespace ui
