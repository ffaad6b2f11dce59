/*
 * Reads configuration regions from a radio for the UI and packs one into a JSON view of Base64
 * data, digest and block count. A single read resolves its id first, so an unknown one fails
 * before the operation is asked for its radio. The multi-region read only passes on the
 * operation's context and progress sink.
 */
#include "ui/regions/regions.hpp"

#include "cps/core/digest.hpp"
#include "cps/core/format.hpp"
#include "cps/memory/memory_map.hpp"
#include "cps/core/utf8.hpp"
#include "ui/core/app.hpp"

namespace ui {

RegionView regionView(const cps::Region& region, std::span<const std::uint8_t> bytes) {
  return {.region = region,
          .dataBase64 = cps::encodeBase64(bytes),
          .sha256 = cps::digestBytes(bytes),
          .blocks = region.blocks()};
}

cps::Result<cps::RegionData> readRegions(Operation& op, cps::Radio& radio, std::span<const std::string> ids,
                                         std::string_view stage) {
  return cps::readRegions(op.context(), radio, ids, stage, op.progressSink());
}

cps::Result<Json> readRegion(Operation& op, const RegionReadRequest& req) {
  const cps::Context& ctx = op.context();
  const cps::Region* region = cps::LookupRegion(cps::utf8::trimWhiteSpace(req.id), cps::RegionScope::Catalogue);
  if (region == nullptr) {
    return cps::fail(cps::Error::bridge(cps::ErrorCode::UnknownRegion, cps::formatMessage("未知配置区域 %q", req.id)));
  }
  CPS_ASSIGN_OR_RETURN(auto&& session, op.radio());

  const std::string reading = "读取" + region->Name;
  // Rounds up so that a partial last block counts: kMaxBlock + 1 bytes make 2 blocks.
  const auto blocks = static_cast<std::int64_t>((region->Size + cps::kMaxBlock - 1) / cps::kMaxBlock);
  op.progress(cps::Progress{.Stage = "region-read", .Total = blocks, .Message = reading});
  // Only the counts of each step are passed on; stage and message stay those of the opening
  // report.
  auto bytes = cps::ReadRegion(ctx, *session, *region, [&](const cps::Progress& step) {
    op.progress(cps::Progress{.Stage = "region-read", .Done = step.Done, .Total = step.Total, .Message = reading});
  });
  if (!bytes) return cps::fail(bytes.error());
  op.progress(cps::Progress{
                 .Stage = "region-read", .Done = blocks, .Total = blocks, .Message = region->Name + " 读取完成"});
  return Json(regionView(*region, *bytes));
}

}  // namespace ui
