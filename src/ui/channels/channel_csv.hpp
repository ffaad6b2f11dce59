#pragma once

#include <string>
#include <tuple>
#include <vector>

#include "cps/channels/channel_csv.hpp"
#include "cps/channels/csv_common.hpp"
#include "cps/core/context.hpp"
#include "cps/core/error.hpp"
#include "ui/core/json.hpp"
#include "ui/core/request.hpp"
#include "ui/core/shell.hpp"

// Channel CSV import and export, in the maker's layout or the common one.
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
  bool headerSeen = true;
  std::string layout = "official";       // or "common"
  std::vector<cps::CSVRefusal> refused;  // common layout: rows left out

  static constexpr auto fields() {
    return std::tuple{field("rows", &ChannelCSVPreview::rows),
                      field("emptyRows", &ChannelCSVPreview::emptyRows),
                      field("changed", &ChannelCSVPreview::changed),
                      field("deleted", &ChannelCSVPreview::deleted),
                      field("created", &ChannelCSVPreview::created),
                      field("updates", &ChannelCSVPreview::updates),
                      field("warnings", &ChannelCSVPreview::warnings),
                      field("sha256", &ChannelCSVPreview::sha256),
                      field("fileName", &ChannelCSVPreview::fileName, cps::kOmitEmpty),
                      field("headerSeen", &ChannelCSVPreview::headerSeen, cps::kWriteOnly),
                      field("layout", &ChannelCSVPreview::layout),
                      field("refused", &ChannelCSVPreview::refused, cps::kOmitEmpty)};
  }
};

// The last successful import, kept until the next one.
struct PendingCSV {
  std::string name;
  std::string sha256;
  ChannelCSVPreview preview;
};

// A file of either layout, read and checked, before the radio is read.
struct ParsedChannelCSV {
  cps::ChannelCSVLayout layout = cps::ChannelCSVLayout::Official;
  cps::ChannelCSVParse official;
  cps::CommonCSVParse common;
};

cps::Result<ParsedChannelCSV> parseChannelCSVFile(std::span<const std::uint8_t> bytes);

// The preview of a parsed file against the radio's attribute table and record area;
// its counts are taken over the plan of all 999 slots.
cps::Result<ChannelCSVPreview> planChannelCSV(const ParsedChannelCSV& parsed, std::span<const std::uint8_t> attributes,
                                              std::span<const std::uint8_t> records);

// importChannelCSV: chooses a file, plans it against the radio and stages the
// transaction that writes it.
cps::Result<Json> chooseChannelCSV(App& app, const cps::Context& ctx, const EmptyRequest& req);

// exportChannelCSV: `layout` "official" (the default) or "common".
struct ExportChannelCSVRequest {
  std::string layout;
  static constexpr auto fields() { return std::tuple{field("layout", &ExportChannelCSVRequest::layout)}; }
};
cps::Result<Json> exportChannelCSV(App& app, const cps::Context& ctx, const ExportChannelCSVRequest& req);

// The CSV and DAT commands.
void bindChannelFileCommands(App& app, CommandTable& table);

}  // namespace ui
