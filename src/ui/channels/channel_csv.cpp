/*
 * Moves channels between CSV files and the radio's record area and attribute table, in either of
 * two layouts. An import parses the file, reads both regions, plans the changes, previews them as
 * a transaction and stages file, regions and plan together; a restage repeats the planning from
 * that staged state. An export reads the regions, renders the file and either saves it or stages
 * it under a token that a later call presents. The session's staged items are what links one
 * command to the next.
 */
#include "ui/channels/channel_csv.hpp"

#include <algorithm>
#include <array>

#include "cps/channels/channel_storage.hpp"
#include "cps/core/digest.hpp"
#include "cps/core/format.hpp"
#include "cps/platform/files.hpp"
#include "ui/core/app.hpp"
#include "ui/core/files.hpp"
#include "ui/regions/region_transaction.hpp"
#include "ui/regions/regions.hpp"

namespace ui {
namespace {

// The order matters: index 0 is the record area and index 1 the attribute table wherever this
// array is used below.
const std::array<std::string, 2> kChannelRegions{"channels", "attributes"};

const SaveFileUse kExportCommonCsvDialog{"导出通用多机型信道 CSV", kCommonChannelCsvFilter};

// The record area and attribute table after the import.
cps::RegionData importTargets(const cps::RegionData& read, const ChannelCSVPreview& preview) {
  cps::Bytes records = read.at(kChannelRegions[0]);
  cps::Bytes attributes = read.at(kChannelRegions[1]);
  for (const cps::ChannelCSVUpdate& u : preview.updates) {
    const auto index = static_cast<std::size_t>(u.Number - 1);
    attributes[index] = u.AfterAttribute;
    // Emptying a slot changes only its attribute; the old record bytes stay. For slot 5 the index
    // is 4, so attribute 4 is set and the record goes to 4 * kChannelRecordBytes.
    if (!u.Empty) std::ranges::copy(u.AfterRecord, records.begin() + index * cps::kChannelRecordBytes);
  }
  return {{kChannelRegions[0], std::move(records)}, {kChannelRegions[1], std::move(attributes)}};
}

// The preview's counts over a plan of all 999 slots; the parser's warnings come first.
ChannelCSVPreview csvPreviewOf(cps::ChannelCSVPlan plan, std::vector<std::string> parseWarnings) {
  ChannelCSVPreview preview;
  for (const cps::ChannelCSVUpdate& u : plan.Updates) {
    // Deleted and created both depend on the state before the import: emptying an unused slot is
    // no deletion, and a used slot that gets another channel is no creation. Such a replacement
    // shows only in `changed`, when the plan flags it.
    const bool wasUsed = cps::isUsedChannelAttribute(u.BeforeAttribute);
    preview.changed += u.Changed ? 1 : 0;
    preview.deleted += u.Empty && wasUsed ? 1 : 0;
    preview.created += !u.Empty && !wasUsed ? 1 : 0;
  }
  // Moved only after the loop above has counted the updates.
  preview.updates = std::move(plan.Updates);
  preview.warnings = std::move(parseWarnings);
  preview.warnings.insert(preview.warnings.end(), plan.Warnings.begin(), plan.Warnings.end());
  return preview;
}

// `rows` includes the rows that `emptyRows` counts again; both describe the file, while the other
// counts describe slots. `layout` and `refused` keep their defaults, "official" and empty.
cps::Result<ChannelCSVPreview> planOfficial(const cps::ChannelCSVParse& parsed, std::span<const std::uint8_t> attributes,
                                            std::span<const std::uint8_t> records, cps::UnlistedSlots unlisted) {
  CPS_ASSIGN_OR_RETURN(auto&& plan, cps::BuildChannelCSVUpdates(parsed.Rows, attributes, records, unlisted));
  ChannelCSVPreview preview = csvPreviewOf(std::move(plan), parsed.Warnings);
  preview.rows = parsed.Rows.size();
  preview.emptyRows = static_cast<std::size_t>(std::ranges::count_if(parsed.Rows, &cps::ChannelCSVRow::Empty));
  return preview;
}

// Refused rows do not fail this plan. They travel in the preview, so the rest of the file can
// still be imported.
cps::Result<ChannelCSVPreview> planCommon(const cps::CommonCSVParse& parsed, std::span<const std::uint8_t> attributes,
                                          std::span<const std::uint8_t> records) {
  CPS_ASSIGN_OR_RETURN(auto&& plan, cps::BuildCommonCSVUpdates(parsed.Rows, attributes, records));
  ChannelCSVPreview preview = csvPreviewOf(std::move(plan), parsed.Warnings);
  preview.rows = parsed.DataRows;
  preview.emptyRows = parsed.BlankRows;
  preview.layout = "common";
  preview.refused = parsed.Refused;
  return preview;
}

std::string importJournal(const ChannelCSVPreview& p) {
  std::string line = cps::formatMessage("CSV 预检：%s，%d 行，%d 项变化", p.fileName, p.rows, p.changed);
  if (!p.refused.empty()) line += cps::formatMessage("，%d 行被拒绝", p.refused.size());
  return line;
}

// The rows of a file in the maker's layout that cannot be imported, one a line.
cps::Error badRows(const std::vector<cps::CSVRefusal>& refused) {
  std::string text = cps::formatMessage("CSV 有 %d 行不能导入，未导入任何信道：", refused.size());
  for (const cps::CSVRefusal& r : refused) text += cps::formatMessage("\n第 %d 行（CH%03d）：%s", r.Row, r.Number, r.Message);
  return cps::Error::coded(cps::ErrorCode::CsvRowsRefused, std::move(text));
}

// A file of either layout; with every bad row of the maker's layout named when asked for.
cps::Result<ParsedChannelCSV> parseImport(std::span<const std::uint8_t> bytes, const cps::Radio& radio,
                                          bool everyBadRow) {
  // The full check exists only for the maker's layout. A file in the common layout goes back to
  // the ordinary parser, which reads the table again from the bytes.
  if (!everyBadRow) return parseChannelCSVFile(bytes);
  CPS_ASSIGN_OR_RETURN(auto&& rows, cps::readCSVTable(bytes));
  if (cps::detectChannelCSVLayout(rows.front()) == cps::ChannelCSVLayout::Common) return parseChannelCSVFile(bytes);
  // The callback adds the radio's own APRS rule to the row check, so rows this radio would refuse
  // are listed with the other bad ones.
  auto checked = cps::CheckChannelCSVRows(rows, [&radio](std::span<const std::uint8_t> record) {
    return cps::ValidateAprsTxChannelRecords(radio, {}, record);
  });
  if (!checked) return cps::fail(checked.error());
  if (!checked->Refused.empty()) return cps::fail(badRows(checked->Refused));
  return ParsedChannelCSV{.layout = cps::ChannelCSVLayout::Official, .official = std::move(checked->Parse), .common = {}};
}

// The file planned against the regions as read, and the transaction that writes the
// plan; the import stays staged for another plan of the same file. Each plan is
// journalled with its counts.
cps::Result<Json> stageImport(Operation& op, const std::shared_ptr<cps::Radio>& radio, PendingCSV pending,
                              cps::UnlistedSlots unlisted) {
  // `read` refers into `pending`, so `pending` must not be moved from before the last use of
  // `read`. That is why staging comes at the end.
  const cps::RegionData& read = pending.read;
  // Attributes go in before records here, the reverse of the region order; both are byte spans, so
  // the compiler would not notice a swap.
  CPS_ASSIGN_OR_RETURN(auto&& preview,
                       planChannelCSV(pending.parsed, read.at(kChannelRegions[1]), read.at(kChannelRegions[0]), unlisted));
  preview.sha256 = pending.sha256;
  preview.fileName = pending.name;
  CPS_ASSIGN_OR_RETURN(auto&& transaction,
                       previewRegionDataWithChannels(op, radio, importTargets(read, preview), read, {}));
  // Logged only once the transaction preview has succeeded; a failed plan returns earlier and
  // leaves no entry here.
  op.app().logEvent(preview.refused.empty() ? "info" : "warning", importJournal(preview));
  // Built before the preview is moved into `pending`, because it still needs the preview's
  // contents.
  Json result{{"csv", preview}, {"transaction", transaction}};
  pending.preview = std::move(preview);
  CPS_TRY(op.stage(std::move(pending)));
  return result;
}

struct ExportLayout {
  const SaveFileUse* dialog;
  std::string defaultName;
  bool common;
};

// Every name except "common" falls to the maker's layout, the empty default included. Names from a
// request must therefore pass checkLayout first.
ExportLayout exportLayout(const std::string& layout) {
  if (layout == "common") return {&kExportCommonCsvDialog, "talvex-channels-common.csv", true};
  return {&kExportChannelCsvDialog, "talvex-channels.csv", false};
}

// The file, leaving out what the layout cannot express; `strict` refuses it instead.
cps::Result<PendingCSVExport> renderExport(const std::string& layout, const cps::RegionData& read, bool strict) {
  const cps::Bytes& records = read.at(kChannelRegions[0]);
  const cps::Bytes& attributes = read.at(kChannelRegions[1]);
  PendingCSVExport out{.token = cps::randomToken(), .layout = layout, .file = {}, .refused = {}};
  // `strict` has no effect on the common layout, which reports what it leaves out in either case.
  if (exportLayout(layout).common) {
    CPS_ASSIGN_OR_RETURN(auto&& common, cps::ExportCommonChannelCSV(attributes, records));
    out.file = std::move(common.File);
    out.refused = std::move(common.Refused);
  } else if (strict) {
    CPS_ASSIGN_OR_RETURN(auto&& official, cps::ExportChannelCSV(attributes, records));
    out.file = std::move(official);
  } else {
    CPS_ASSIGN_OR_RETURN(auto&& official, cps::ExportChannelCSVLeavingOut(attributes, records));
    out.file = std::move(official.File);
    out.refused = std::move(official.Refused);
  }
  return out;
}

// The rendered export a review staged under `token`.
cps::Result<PendingCSVExport> reviewedExport(Operation& gate, const std::string& token) {
  std::optional<PendingCSVExport> staged;
  // The token ties the save to one particular review: a token from an earlier review does not
  // match a newer staged export. No session, nothing staged and a wrong token all end in the same
  // PreviewRequired error.
  if (auto current = gate.session()) {
    staged = current->staged<PendingCSVExport>().takeIf([&](const PendingCSVExport& e) { return e.token == token; });
  }
  if (!staged) return cps::fail(cps::Error::bridge(cps::ErrorCode::PreviewRequired, "导出预检已失效，请重新导出"));
  return std::move(*staged);
}

cps::Result<Json> saveExport(App& app, const cps::Context& ctx, const PendingCSVExport& exported) {
  const ExportLayout layout = exportLayout(exported.layout);
  // An error from choosing the target returns here, before any byte is written or any success is
  // logged.
  CPS_ASSIGN_OR_RETURN(auto&& target, app.outputFile(ctx, *layout.dialog, layout.defaultName, cps::writePrivateFile));
  CPS_TRY(target.write(exported.file));
  const std::string name = chosenFileName(target.path);
  app.logEvent("success", layout.common ? cps::formatMessage("已导出通用 CSV：%s", name)
                                        : cps::formatMessage("已导出官方 CSV：%s", name));
  // Channels left out are journalled only after the write succeeded, one warning each. The size
  // and digest below come from the bytes in memory, not from reading the file back.
  for (const cps::CSVRefusal& r : exported.refused) app.logEvent("warning", "未导出 " + r.Message);
  Json result{{"path", target.path},
              {"name", name},
              {"bytes", exported.file.size()},
              {"sha256", cps::digestBytes(exported.file)}};
  if (!exported.refused.empty()) result["refused"] = exported.refused;
  return result;
}

// An empty name passes and later counts as the maker's layout.
cps::Result<void> checkLayout(const std::string& layout) {
  if (layout.empty() || layout == "official" || layout == "common") return {};
  return cps::fail(cps::Error::bridge(cps::ErrorCode::InvalidArgs, cps::formatMessage("CSV 布局 %q 不是 official 或 common", layout)));
}

}  // namespace

// Fills only the member that matches `layout`; the other stays at its default, so a reader has to
// look at `layout` first. The layout is judged from the first row alone, and front() needs a table
// with at least one row.
cps::Result<ParsedChannelCSV> parseChannelCSVFile(std::span<const std::uint8_t> bytes) {
  CPS_ASSIGN_OR_RETURN(auto&& rows, cps::readCSVTable(bytes));
  ParsedChannelCSV parsed{.layout = cps::detectChannelCSVLayout(rows.front()), .official = {}, .common = {}};
  if (parsed.layout == cps::ChannelCSVLayout::Common) {
    auto common = cps::ParseCommonChannelCSV(rows);
    if (!common) return cps::fail(common.error());
    parsed.common = std::move(*common);
  } else {
    auto official = cps::ParseChannelCSVRows(rows);
    if (!official) return cps::fail(official.error());
    parsed.official = std::move(*official);
  }
  return parsed;
}

cps::Result<ChannelCSVPreview> planChannelCSV(const ParsedChannelCSV& parsed, std::span<const std::uint8_t> attributes,
                                              std::span<const std::uint8_t> records, cps::UnlistedSlots unlisted) {
  return parsed.layout == cps::ChannelCSVLayout::Common ? planCommon(parsed.common, attributes, records)
                                                        : planOfficial(parsed.official, attributes, records, unlisted);
}

cps::Result<Json> chooseChannelCSV(Operation& op, const ImportChannelCSVRequest& req) {
  App& app = op.app();
  const cps::Context& ctx = op.context();
  // Asked for first, so no file dialog opens when the radio cannot be written. Parsing likewise
  // precedes the region read, so a bad file is refused without reading the channels.
  CPS_ASSIGN_OR_RETURN(auto&& radio, op.writableRadio());
  CPS_ASSIGN_OR_RETURN(auto&& file, app.inputFile(ctx, kImportChannelCsvDialog));
  CPS_ASSIGN_OR_RETURN(auto&& parsed, parseImport(file.bytes, *radio, req.everyBadRow));
  CPS_ASSIGN_OR_RETURN(auto&& read, readRegions(op, *radio, kChannelRegions, "csv-read"));
  // `preview` stays empty here; stageImport fills it once the plan exists.
  PendingCSV pending{.name = chosenFileName(file.path),
                     .sha256 = cps::digestBytes(file.bytes),
                     .preview = {},
                     .parsed = std::move(parsed),
                     .read = std::move(read)};
  // A first import always plans with Empty. In the maker's layout, a file that gives a channel for
  // CH001 alone would thus empty the other 998 slots; a restage with `listedOnly` is the way to
  // keep them.
  return stageImport(op, radio, std::move(pending), cps::UnlistedSlots::Empty);
}

cps::Result<Json> restageChannelCSV(Operation& op, const RestageChannelCSVRequest& req) {
  CPS_ASSIGN_OR_RETURN(auto&& radio, op.writableRadio());
  std::optional<PendingCSV> pending;
  if (auto current = op.session()) pending = current->staged<PendingCSV>().get();
  // A missing session and a session without an import give the same error. Otherwise the plan is
  // made against the regions stored at import time, not against a new read of the radio.
  if (!pending) return cps::fail(cps::Error::bridge(cps::ErrorCode::PreviewRequired, "没有待写入的 CSV 导入，请重新导入"));
  return stageImport(op, radio, std::move(*pending),
                     req.listedOnly ? cps::UnlistedSlots::Keep : cps::UnlistedSlots::Empty);
}

cps::Result<Json> exportChannelCSV(App& app, const cps::Context& ctx, const ExportChannelCSVRequest& req) {
  // Checked before the operation begins, so an unknown layout fails without starting one.
  CPS_TRY(checkLayout(req.layout));
  CPS_ASSIGN_OR_RETURN(auto&& gate, app.begin(ctx, "导出 CSV"));
  // A token takes precedence over `layout` and `review`. The stored bytes are saved with the
  // layout recorded beside them and the radio is not read again, so the file is the one that was
  // reviewed.
  if (!req.token.empty()) {
    CPS_ASSIGN_OR_RETURN(auto&& reviewed, reviewedExport(gate, req.token));
    return saveExport(app, ctx, reviewed);
  }
  CPS_ASSIGN_OR_RETURN(auto&& session, gate.radio());
  CPS_ASSIGN_OR_RETURN(auto&& read, readRegions(gate, *session, kChannelRegions, "csv-export-read"));
  // Without a review nobody has agreed to omissions, so the render is strict. In the maker's
  // layout that turns a channel it cannot express into an error; in the common layout the file is
  // saved and the omissions are listed in the result.
  CPS_ASSIGN_OR_RETURN(auto&& exported, renderExport(req.layout, read, !req.review));
  if (!req.review) return saveExport(app, ctx, exported);
  // Built before `exported` is moved into the session. The layout is returned as a full name, so
  // an empty request comes back as "official".
  Json result{{"token", exported.token}, {"layout", exportLayout(req.layout).common ? "common" : "official"},
              {"refused", exported.refused}};
  CPS_TRY(gate.stage(std::move(exported)));
  return result;
}

}  // namespace ui
