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
}

}  // namespace ui
