#include "ui/config/broadcast.hpp"
#include "ui/config/calibration.hpp"
#include "ui/config/config.hpp"
#include "ui/core/handler.hpp"

namespace ui {

void bindConfigCommands(App& app, CommandTable& table) {
  table.emplace("readSettings", appHandler(app, &readSettings));
  table.emplace("previewSettings", appHandler(app, &previewSettings));
  table.emplace("readBands", appHandler(app, &readBands));
  table.emplace("previewBandRow", appHandler(app, &previewBandRow));
  table.emplace("previewBandGroup", appHandler(app, &previewBandGroup));
  table.emplace("previewBandSelection", appHandler(app, &previewBandSelection));
  table.emplace("readRadioBanks", appHandler(app, &readRadioBanks));
  table.emplace("previewRadioStation", appHandler(app, &previewRadioStation));
  table.emplace("previewRadioStations", appHandler(app, &previewRadioStations));
  table.emplace("previewRadioHeader", appHandler(app, &previewRadioHeader));
  table.emplace("readCalibration", appHandler(app, &readCalibration));
  table.emplace("saveCalibration", appHandler(app, &saveCalibration));
  table.emplace("previewCalibration", appHandler(app, &previewCalibration));
}

}  // namespace ui
