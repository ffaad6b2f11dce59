#include "ui/channels/channel_csv.hpp"

#include <array>

#include "cps/core/digest.hpp"
#include "cps/core/format.hpp"
#include "cps/platform/files.hpp"
#include "ui/core/app.hpp"
#include "ui/core/files.hpp"

namespace ui {
namespace {

const std::array<std::string, 2> kChannelRegions{"channels", "attributes"};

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

}  // namespace

void to_json(Json& j, const ChannelCSVPreview& p) {
  j = {{"rows", p.rows},         {"emptyRows", p.emptyRows}, {"changed", p.changed},   {"deleted", p.deleted},
       {"created", p.created},   {"updates", p.updates},     {"warnings", p.warnings}, {"sha256", p.sha256}};
  if (!p.fileName.empty()) j["fileName"] = p.fileName;
  j["headerSeen"] = true;
}

ChannelCSVPreview summarizeChannelCSV(const cps::ChannelCSVParse& parsed, cps::ChannelCSVPlan plan) {
  ChannelCSVPreview preview;
  preview.rows = parsed.Rows.size();
  preview.emptyRows = static_cast<std::size_t>(std::ranges::count_if(parsed.Rows, &cps::ChannelCSVRow::Empty));
  for (const cps::ChannelCSVUpdate& u : plan.Updates) {
    const bool wasUsed = cps::isUsedChannelAttribute(u.BeforeAttribute);
    preview.changed += u.Changed ? 1 : 0;
    preview.deleted += u.Empty && wasUsed ? 1 : 0;
    preview.created += !u.Empty && !wasUsed ? 1 : 0;
  }
  preview.updates = std::move(plan.Updates);
  preview.warnings = parsed.Warnings;
  preview.warnings.insert(preview.warnings.end(), plan.Warnings.begin(), plan.Warnings.end());
  return preview;
}

cps::Result<Json> chooseChannelCSV(App& app, const cps::Context& ctx, const EmptyRequest&) {
  auto gate = app.begin(ctx, "导入官方 CSV");
  if (!gate) return cps::fail(gate.error());
  auto session = app.requireWritableRadio();
  if (!session) return cps::fail(session.error());
  auto file = app.inputFile(ctx, kImportChannelCsvDialog);
  if (!file) return cps::fail(file.error());
  auto parsed = cps::ParseChannelCSV(file->bytes);
  if (!parsed) return cps::fail(parsed.error());

  auto read = app.readRegions(ctx, **session, kChannelRegions, "csv-read");
  if (!read) return cps::fail(read.error());
  auto plan = cps::BuildChannelCSVUpdates(parsed->Rows, read->at(kChannelRegions[1]), read->at(kChannelRegions[0]));
  if (!plan) return cps::fail(plan.error());
  ChannelCSVPreview preview = summarizeChannelCSV(*parsed, std::move(*plan));
  preview.sha256 = cps::digestBytes(file->bytes);
  preview.fileName = chosenFileName(file->path);

  auto transaction = app.previewRegionDataWithChannels(ctx, *session, importTargets(*read, preview), *read, {});
  if (!transaction) return cps::fail(transaction.error());
  app.logEvent("info", cps::formatMessage("CSV 预检：%s，%d 行，%d 项变化", preview.fileName, preview.rows,
                                          preview.changed));
  Json result{{"csv", preview}, {"transaction", *transaction}};
  app.keepPendingCSV(PendingCSV{.name = preview.fileName, .sha256 = preview.sha256, .preview = std::move(preview)});
  return result;
}

cps::Result<Json> exportChannelCSV(App& app, const cps::Context& ctx, const EmptyRequest&) {
  auto gate = app.begin(ctx, "导出官方 CSV");
  if (!gate) return cps::fail(gate.error());
  auto session = app.requireRadio();
  if (!session) return cps::fail(session.error());
  auto read = app.readRegions(ctx, **session, kChannelRegions, "csv-export-read");
  if (!read) return cps::fail(read.error());
  auto bytes = cps::ExportChannelCSV(read->at(kChannelRegions[1]), read->at(kChannelRegions[0]));
  if (!bytes) return cps::fail(bytes.error());

  auto target = app.outputFile(ctx, kExportChannelCsvDialog, "talvex-channels.csv", cps::writePrivateFile);
  if (!target) return cps::fail(target.error());
  if (auto written = target->write(*bytes); !written) return cps::fail(written.error());
  const std::string name = chosenFileName(target->path);
  app.logEvent("success", cps::formatMessage("已导出官方 CSV：%s", name));
  return Json{{"path", target->path}, {"name", name}, {"bytes", bytes->size()}, {"sha256", cps::digestBytes(*bytes)}};
}

}  // namespace ui
