#pragma once

#include <string>
#include <tuple>
#include <vector>

#include "cps/channels/channel_csv.hpp"
#include "cps/channels/csv_common.hpp"
#include "cps/core/context.hpp"
#include "cps/core/error.hpp"
#include "cps/memory/memory_map.hpp"
#include "ui/core/json.hpp"
#include "ui/core/request.hpp"
#include "ui/core/shell.hpp"

// Channel CSV import and export, in the maker's layout or the common one.
namespace ui {

class App;
class Operation;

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

// A file of either layout, read and checked, before the radio is read.
struct ParsedChannelCSV {
  cps::ChannelCSVLayout layout = cps::ChannelCSVLayout::Official;
  cps::ChannelCSVParse official;
  cps::CommonCSVParse common;
};

// The last successful import, kept until the next one: its preview by the layout's own
// rule, and the channel regions as they were read for it.
struct PendingCSV {
  std::string name;
  std::string sha256;
  ChannelCSVPreview preview;
  ParsedChannelCSV parsed = {};
  cps::RegionData read = {};
};

// A rendered export waiting for the page to accept what it leaves out.
struct PendingCSVExport {
  std::string token;
  std::string layout;
  cps::Bytes file;
  std::vector<cps::CSVRefusal> refused;
};

cps::Result<ParsedChannelCSV> parseChannelCSVFile(std::span<const std::uint8_t> bytes);

// The preview of a parsed file against the radio's attribute table and record area;
// its counts are taken over the plan of all 999 slots. `unlisted` applies to the
// maker's layout; the common one keeps every slot its file does not name.
cps::Result<ChannelCSVPreview> planChannelCSV(const ParsedChannelCSV& parsed, std::span<const std::uint8_t> attributes,
                                              std::span<const std::uint8_t> records,
                                              cps::UnlistedSlots unlisted = cps::UnlistedSlots::Empty);

// importChannelCSV: chooses a file, plans it against the radio and stages the
// transaction that writes it. With `everyBadRow`, a file in the maker's layout is
// refused with every bad row named (code csv_rows_refused, one row a line) instead of
// its first; that includes rows the radio itself would refuse.
struct ImportChannelCSVRequest {
  bool everyBadRow = false;
  static constexpr auto fields() { return std::tuple{field("everyBadRow", &ImportChannelCSVRequest::everyBadRow)}; }
};
cps::Result<Json> chooseChannelCSV(Operation& op, const ImportChannelCSVRequest& req);

// restageChannelCSV: the last import again, without choosing or reading anything; with
// `listedOnly` only the slots the file gives a channel for change, otherwise the
// layout's own rule holds (the maker's: every other slot is emptied). Stages the new
// transaction in place of the last one.
struct RestageChannelCSVRequest {
  bool listedOnly = false;
  static constexpr auto fields() { return std::tuple{field("listedOnly", &RestageChannelCSVRequest::listedOnly)}; }
};
cps::Result<Json> restageChannelCSV(Operation& op, const RestageChannelCSVRequest& req);

// exportChannelCSV: `layout` "official" (the default) or "common". With `review`, the
// radio is read and the file rendered, leaving out what the layout cannot express, but
// nothing is saved: the result names what is left out and carries a `token`. With that
// `token`, the rendered file is saved. Without either, the maker's layout refuses the
// whole export at its first such channel.
struct ExportChannelCSVRequest {
  std::string layout;
  bool review = false;
  std::string token;
  static constexpr auto fields() {
    return std::tuple{field("layout", &ExportChannelCSVRequest::layout), field("review", &ExportChannelCSVRequest::review),
                      field("token", &ExportChannelCSVRequest::token)};
  }
};
cps::Result<Json> exportChannelCSV(App& app, const cps::Context& ctx, const ExportChannelCSVRequest& req);


}  // namespace ui
