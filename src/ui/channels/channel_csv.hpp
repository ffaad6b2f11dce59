#pragma once

#include <string>
#include <vector>

#include "cps/channels/channel_csv.hpp"
#include "cps/core/context.hpp"
#include "cps/core/error.hpp"
#include "ui/core/json.hpp"
#include "ui/core/request.hpp"
#include "ui/core/shell.hpp"

// Channel CSV import and export.
namespace ui {

class App;

// The summary of an import, beside its transaction.
struct ChannelCSVPreview {
  std::size_t rows = 0;  // data rows
  std::size_t emptyRows = 0;
  std::size_t changed = 0;
  std::size_t deleted = 0;  // used slots that become empty
  std::size_t created = 0;  // slots that were not used and get a channel
  std::vector<cps::ChannelCSVUpdate> updates;
  std::vector<std::string> warnings;
  std::string sha256;    // of the file's bytes
  std::string fileName;  // base name; omitted when empty
};

void to_json(Json& j, const ChannelCSVPreview& preview);

// The last successful import, kept until the next one.
struct PendingCSV {
  std::string name;
  std::string sha256;
  ChannelCSVPreview preview;
};

// The preview's counts over a plan of all 999 slots.
ChannelCSVPreview summarizeChannelCSV(const cps::ChannelCSVParse& parsed, cps::ChannelCSVPlan plan);

// importChannelCSV: chooses a file, plans it against the radio and stages the
// transaction that writes it.
cps::Result<Json> chooseChannelCSV(App& app, const cps::Context& ctx, const EmptyRequest& req);
// exportChannelCSV
cps::Result<Json> exportChannelCSV(App& app, const cps::Context& ctx, const EmptyRequest& req);

// The CSV and DAT commands.
void bindChannelFileCommands(App& app, CommandTable& table);

}  // namespace ui
