/*
 * Puts the read and preview handlers for VFO, scan lists, contacts and messages into the caller's
 * table, each wrapped with the app. channelCommands lists the same names, so a rename has to reach
 * both.
 */
#include "ui/channels/lists.hpp"
#include "ui/core/handler.hpp"

namespace ui {

void bindListCommands(App& app, CommandTable& table) {
  table.emplace("readVFO", appHandler(app, &readVFO));
  table.emplace("previewVFO", appHandler(app, &previewVFO));
  table.emplace("readScanLists", appHandler(app, &readScanLists));
  table.emplace("previewScanList", appHandler(app, &previewScanList));
  table.emplace("readContacts", appHandler(app, &readContacts));
  table.emplace("previewContact", appHandler(app, &previewContact));
  table.emplace("readMessages", appHandler(app, &readMessages));
  table.emplace("previewMessage", appHandler(app, &previewMessage));
}

}  // namespace ui
