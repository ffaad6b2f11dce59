/*
 * Stores the outcome of tracked commands as the last error and fills command tables from rows.
 */
#include "ui/core/handler.hpp"

namespace ui {

void trackOutcome(App& app, const cps::Result<Json>& result) {
  if (result) {
    app.setLastError(std::nullopt);
    return;
  }
  const cps::Error& error = result.error();
  if (error.is(cps::ErrorKind::DialogCancelled) || error.is(cps::ErrorKind::Cancelled)) return;
  app.setLastError(error);
}

// Handlers made by the row helpers hold a reference to `app`, so it must outlive the table.
void addCommands(CommandTable& table, App& app, std::span<const CommandRow> rows) {
  for (const CommandRow& row : rows) table.emplace(row.name, row.bind(app));
}

}  // namespace ui
