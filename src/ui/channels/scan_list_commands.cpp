#include "cps/channels/scan_list.hpp"
#include "cps/core/digest.hpp"
#include "cps/core/format.hpp"
#include "ui/channels/lists.hpp"
#include "ui/core/app.hpp"
#include "ui/regions/region_steps.hpp"

namespace ui {
namespace {

const std::string kScanCmdRegion = "scan";

std::span<const std::uint8_t> scanCmdRecordOf(std::span<const std::uint8_t> region, std::int64_t index) {
  return region.subspan(static_cast<std::size_t>(index) * cps::kScanListRecordBytes, cps::kScanListRecordBytes);
}

bool scanCmdWholeRecordInside(std::span<const std::uint8_t> region, std::int64_t index) {
  return index >= 0 && static_cast<std::size_t>(index + 1) * cps::kScanListRecordBytes <= region.size();
}

}  // namespace

cps::Result<Json> readScanLists(Operation& op, const EmptyRequest&) {
  CPS_ASSIGN_OR_RETURN(auto&& read, readCommandRegions(op, RegionAccess::Read, {kScanCmdRegion}, "scan-read"));
  const cps::Bytes& region = read.regions.at(kScanCmdRegion);
  std::vector<cps::ScanList> lists;
  for (int i = 0; i < cps::kScanListCount; ++i) {
    CPS_ASSIGN_OR_RETURN(auto&& list, cps::DecodeScanList(i, scanCmdRecordOf(region, i)));
    lists.push_back(std::move(list));
    op.progress(cps::Progress{
                                   .Stage = "scan-read",
                                   .Done = i + 1,
                                   .Total = cps::kScanListCount,
                                   .Message = cps::formatMessage("解码扫描列表 %d/%d", i + 1, cps::kScanListCount)});
  }
  return Json{{"lists", lists}, {"sha256", cps::digestBytes(region)}};
}

cps::Result<Json> previewScanList(Operation& op, const ScanListPreviewRequest& req) {
  CPS_ASSIGN_OR_RETURN(auto&& read, readCommandRegions(op, RegionAccess::Write, {kScanCmdRegion}, "scan-preview-read"));
  const cps::Bytes& region = read.regions.at(kScanCmdRegion);
  const ScanListEditFields& edit = req.edit;
  if (!scanCmdWholeRecordInside(region, edit.index)) {
    return cps::fail(cps::Error::bridge(cps::ErrorCode::InvalidIndex, "扫描列表索引必须在 0..31"));
  }
  auto record = cps::PatchScanList(scanCmdRecordOf(region, edit.index), edit.index, edit.name, edit.priorities, edit.members);
  if (!record) return cps::fail(record.error());
  cps::Bytes target = region;
  std::ranges::copy(*record, target.begin() + static_cast<std::ptrdiff_t>(edit.index * cps::kScanListRecordBytes));
  return previewPatchedRegions(op, read, {{kScanCmdRegion, std::move(target)}});
}

}  // namespace ui
