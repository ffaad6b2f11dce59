/*
 * Words the previews a user confirms a write with, and builds the confirmations sent back
 * afterwards. The functions work on the JSON replies alone and keep no state. Absent fields fall
 * back to zero, an empty string or an empty container, so a sparse preview still gives a text.
 */
#include "shell/cli/preview_text.hpp"

#include "cps/core/format.hpp"

namespace shell::cli {

namespace {

using ui::Json;

constexpr std::string_view kAtomicNote = "开始写入前会重新读取全部区域；任一区域已变化则整体中止。";

// Falls back to the id, so that a region without a name can still be told apart.
std::string nameOf(const Json& region) {
  std::string name = region.value("name", std::string());
  return name.empty() ? region.value("id", std::string()) : name;
}

std::size_t count(const Json& record, const char* key) { return record.value(key, std::size_t{0}); }

std::string channelLine(const Json& channels) {
  // Without a comparison the counts would read as zero and suggest that nothing changes, so the
  // line says instead that none was made.
  if (!channels.value("compared", false)) return "信道：备份或对比对象不含信道表，不对比";
  return cps::formatMessage("信道：改写 %d 条，新建 %d 条，删除 %d 条，保留 %d 条", count(channels, "changed"),
                            count(channels, "added"), count(channels, "deleted"), count(channels, "kept"));
}

std::string resourceLine(const Json& resources) {
  if (!resources.value("compared", false)) return "资源窗口：不对比（备份或对比对象不含资源）";
  return cps::formatMessage("资源窗口：%d B、%d 块不同", count(resources, "changedBytes"),
                            count(resources, "changedBlocks"));
}

}  // namespace

std::string transactionPreviewText(const Json& preview) {
  const Json& regions = preview.value("regions", Json::array());
  std::string text = cps::formatMessage("本次事务共 %d 个区域、%d B 差异。", regions.size(), count(preview, "changedBytes"));
  for (const Json& region : regions) {
    // In a transaction the name and id sit in a nested "region" object beside the counts; in a
    // restore comparison they are fields of the entry itself.
    text += cps::formatMessage("\n%s：%d B，%d 个 128 B 块", nameOf(region.value("region", Json::object())),
                               count(region, "changedBytes"), count(region, "changedBlocks"));
  }
  // The note that came with the preview takes precedence over the built-in one.
  const std::string note = preview.value("atomicNote", std::string());
  text += "\n" + (note.empty() ? std::string(kAtomicNote) : note);
  return text;
}

bool transactionChangesNothing(const Json& preview) {
  // Both counts must be zero. Missing ones count as zero too, so an empty object reads as no
  // change.
  return count(preview, "changedBytes") == 0 && count(preview, "changedBlocks") == 0;
}

std::string restorePreviewText(const Json& backup, const Json& comparison) {
  const Json& regions = comparison.value("regions", Json::array());
  std::string text = cps::formatMessage("恢复备份 %s（APP %s，%s）", backup.value("filePath", std::string()),
                                        backup.value("version", std::string()), backup.value("createdAt", std::string()));
  // With 5 regions of which 2 differ this reads "2 / 5" and gives the totals; with none it only
  // says that all 5 are the same.
  text += "\n" + (count(comparison, "changedRegions") > 0
                      ? cps::formatMessage("配置区域：%d / %d 个不同，共 %d B、%d 块", count(comparison, "changedRegions"),
                                           regions.size(), count(comparison, "changedBytes"),
                                           count(comparison, "changedBlocks"))
                      : cps::formatMessage("配置区域：%d 个全部相同", regions.size()));
  for (const Json& region : regions) {
    // Regions without a difference get no line, though they are part of the total above.
    if (count(region, "changedBytes") == 0) continue;
    // The address is padded to six hex digits: 4096 is shown as 0x001000.
    text += cps::formatMessage("\n  %s（0x%06X）：%d B，%d 块", nameOf(region), region.value("address", std::int64_t{0}),
                               count(region, "changedBytes"), count(region, "changedBlocks"));
  }
  text += "\n" + channelLine(comparison.value("channels", Json::object()));
  text += "\n" + resourceLine(comparison.value("resources", Json::object()));
  return text;
}

Json transactionConfirmations(const Json& preview) {
  Json regions = Json::array();
  // Keeps the regions in the preview's order, each with its own token and confirmation beside the
  // token of the whole transaction.
  for (const Json& region : preview.value("regions", Json::array())) {
    regions.push_back({{"id", region.value("region", Json::object()).value("id", std::string())},
                       {"token", region.value("token", std::string())},
                       {"confirmation", region.value("confirmation", std::string())}});
  }
  return {{"token", preview.value("token", std::string())}, {"regions", regions}};
}

}  // namespace shell::cli
