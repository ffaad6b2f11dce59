#include "ui/channels/channel_csv.hpp"

#include <algorithm>
#include <array>

#include "cps/core/digest.hpp"
#include "cps/core/format.hpp"
#include "cps/platform/files.hpp"
#include "ui/core/app.hpp"
#include "ui/core/files.hpp"

namespace ui {
namespace {

const std::array<std::string, 2> kChannelRegions{"channels", "attributes"};

const SaveFileUse kExportCommonCsvDialog{"导出通用多机型信道 CSV", kChannelCsvFilter};

// The record area and attribute table after the import.
cps::RegionData importTargets(const cps::RegionData& read, const ChannelCSVPreview& preview) {
  cps::Bytes records = read.at(kChannelRegions[0]);
  cps::Bytes attributes = read.at(kChannelRegions[1]);
  for (const cps::ChannelCSVUpdate& u : preview.updates) {
    const auto index = static_cast<std::size_t>(u.Number - 1);
    attributes[index] = u.AfterAttribute;
    if (!u.Empty) std::ranges::copy(u.AfterRecord, records.begin() + index * cps::kChannelRecordBytes);
  }
  return {{kChannelRegions[0], std::move(records)}, {kChannelRegions[1], std::move(attributes)}};
}

// The preview's counts over a plan of all 999 slots; the parser's warnings come first.
ChannelCSVPreview csvPreviewOf(cps::ChannelCSVPlan plan, std::vector<std::string> parseWarnings) {
  ChannelCSVPreview preview;
  for (const cps::ChannelCSVUpdate& u : plan.Updates) {
    const bool wasUsed = cps::isUsedChannelAttribute(u.BeforeAttribute);
    preview.changed += u.Changed ? 1 : 0;
    preview.deleted += u.Empty && wasUsed ? 1 : 0;
    preview.created += !u.Empty && !wasUsed ? 1 : 0;
  }
  preview.updates = std::move(plan.Updates);
  preview.warnings = std::move(parseWarnings);
  preview.warnings.insert(preview.warnings.end(), plan.Warnings.begin(), plan.Warnings.end());
  return preview;
}

cps::Result<ChannelCSVPreview> planOfficial(const cps::ChannelCSVParse& parsed, std::span<const std::uint8_t> attributes,
                                            std::span<const std::uint8_t> records) {
  CPS_ASSIGN_OR_RETURN(auto&& plan, cps::BuildChannelCSVUpdates(parsed.Rows, attributes, records));
  ChannelCSVPreview preview = csvPreviewOf(std::move(plan), parsed.Warnings);
  preview.rows = parsed.Rows.size();
  preview.emptyRows = static_cast<std::size_t>(std::ranges::count_if(parsed.Rows, &cps::ChannelCSVRow::Empty));
  return preview;
}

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

struct ExportedCSV {
  cps::Bytes file;
  std::vector<cps::CSVRefusal> refused;
  const SaveFileUse* dialog;
  std::string defaultName;
  bool common;
};

cps::Result<ExportedCSV> renderExport(const std::string& layout, const cps::RegionData& read) {
  const cps::Bytes& records = read.at(kChannelRegions[0]);
  const cps::Bytes& attributes = read.at(kChannelRegions[1]);
  if (layout == "common") {
    auto common = cps::ExportCommonChannelCSV(attributes, records);
    if (!common) return cps::fail(common.error());
    return ExportedCSV{std::move(common->File), std::move(common->Refused), &kExportCommonCsvDialog,
                       "talvex-channels-common.csv", true};
  }
  CPS_ASSIGN_OR_RETURN(auto&& official, cps::ExportChannelCSV(attributes, records));
  return ExportedCSV{std::move(official), {}, &kExportChannelCsvDialog, "talvex-channels.csv", false};
}

cps::Result<void> checkLayout(const std::string& layout) {
  if (layout.empty() || layout == "official" || layout == "common") return {};
  return cps::fail(cps::Error::bridge("invalid_args", cps::formatMessage("CSV 布局 %q 不是 official 或 common", layout)));
}

}  // namespace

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
                                              std::span<const std::uint8_t> records) {
  return parsed.layout == cps::ChannelCSVLayout::Common ? planCommon(parsed.common, attributes, records)
                                                        : planOfficial(parsed.official, attributes, records);
}

cps::Result<Json> chooseChannelCSV(App& app, const cps::Context& ctx, const EmptyRequest&) {
  CPS_ASSIGN_OR_RETURN(auto&& gate, app.begin(ctx, "导入官方 CSV"));
  auto session = gate.writableRadio();
  if (!session) return cps::fail(session.error());
  CPS_ASSIGN_OR_RETURN(auto&& file, app.inputFile(ctx, kImportChannelCsvDialog));
  auto parsed = parseChannelCSVFile(file.bytes);
  if (!parsed) return cps::fail(parsed.error());

  auto read = app.readRegions(ctx, **session, kChannelRegions, "csv-read");
  if (!read) return cps::fail(read.error());
  auto preview = planChannelCSV(*parsed, read->at(kChannelRegions[1]), read->at(kChannelRegions[0]));
  if (!preview) return cps::fail(preview.error());
  preview->sha256 = cps::digestBytes(file.bytes);
  preview->fileName = chosenFileName(file.path);

  auto transaction = app.previewRegionDataWithChannels(ctx, *session, importTargets(*read, *preview), *read, {});
  if (!transaction) return cps::fail(transaction.error());
  app.logEvent(preview->refused.empty() ? "info" : "warning", importJournal(*preview));
  Json result{{"csv", *preview}, {"transaction", *transaction}};
  if (auto current = gate.session()) {
    current->staged<PendingCSV>().put({.name = preview->fileName, .sha256 = preview->sha256, .preview = std::move(*preview)});
  }
  return result;
}

cps::Result<Json> exportChannelCSV(App& app, const cps::Context& ctx, const ExportChannelCSVRequest& req) {
  CPS_TRY(checkLayout(req.layout));
  CPS_ASSIGN_OR_RETURN(auto&& gate, app.begin(ctx, "导出官方 CSV"));
  CPS_ASSIGN_OR_RETURN(auto&& session, gate.radio());
  CPS_ASSIGN_OR_RETURN(auto&& read, app.readRegions(ctx, *session, kChannelRegions, "csv-export-read"));
  auto exported = renderExport(req.layout, read);
  if (!exported) return cps::fail(exported.error());

  CPS_ASSIGN_OR_RETURN(auto&& target, app.outputFile(ctx, *exported->dialog, exported->defaultName, cps::writePrivateFile));
  CPS_TRY(target.write(exported->file));
  const std::string name = chosenFileName(target.path);
  app.logEvent("success", exported->common ? cps::formatMessage("已导出通用 CSV：%s", name)
                                           : cps::formatMessage("已导出官方 CSV：%s", name));
  for (const cps::CSVRefusal& r : exported->refused) app.logEvent("warning", "未导出 " + r.Message);
  Json result{{"path", target.path},
              {"name", name},
              {"bytes", exported->file.size()},
              {"sha256", cps::digestBytes(exported->file)}};
  if (!exported->refused.empty()) result["refused"] = exported->refused;
  return result;
}

}  // namespace ui
