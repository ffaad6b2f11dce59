/*
 * Turns the page's preview requests into staged region transactions. Each command decodes Base64
 * into region contents keyed by trimmed identifier, obtains a session that allows writing, and
 * hands both to previewRegionData, which checks the targets and stages them. No region is written
 * here; the tokens and confirmation phrases in the returned JSON are what writeRegionTransaction
 * later compares.
 */
#include "cps/core/digest.hpp"
#include "cps/core/format.hpp"
#include "cps/core/utf8.hpp"
#include "ui/core/app.hpp"
#include "ui/regions/region_transaction.hpp"

namespace ui {

cps::Result<Json> previewRegionWrite(Operation& op, const RegionPreviewRequest& req) {
  CPS_ASSIGN_OR_RETURN(auto&& data, cps::decodeBase64("区域数据", req.dataBase64));
  CPS_ASSIGN_OR_RETURN(auto&& session, op.writableRadio());

  cps::RegionData targets;
  targets.emplace(cps::utf8::trimWhiteSpace(req.id), std::move(data));
  CPS_ASSIGN_OR_RETURN(auto&& preview, previewRegionData(op, session, targets));
  // The reply describes one region, so the list must hold exactly one entry before front() is
  // read.
  if (preview.regions.size() != 1) return cps::fail(cps::Error::plain("单区域预检结果数量异常"));
  const TransactionPreviewRegion& only = preview.regions.front();
  // `token` belongs to the transaction and `regionToken` to its region; the write request has to
  // send back both.
  return Json(SingleRegionPreview{.region = only.region,
                                  .sha256 = only.sha256,
                                  .changedBytes = only.changedBytes,
                                  .changedBlocks = only.changedBlocks,
                                  .token = preview.token,
                                  .confirmation = only.confirmation,
                                  .regionToken = only.token,
                                  .beforeSha256 = only.beforeSha256});
}

cps::Result<Json> previewRegionTransaction(Operation& op, const TransactionPreviewRequest& req) {
  cps::RegionData targets;
  for (const auto& [id, text] : req.regions) {
    CPS_ASSIGN_OR_RETURN(auto&& data, cps::decodeBase64(id, text));
    // Keys that trim to the same identifier collapse into one target, and the later one in map
    // order wins: " general" sorts before "general", so the data of the second is kept.
    targets.insert_or_assign(std::string(cps::utf8::trimWhiteSpace(id)), std::move(data));
  }
  CPS_ASSIGN_OR_RETURN(auto&& session, op.writableRadio());

  CPS_ASSIGN_OR_RETURN(auto&& preview, previewRegionData(op, session, targets));
  op.progress(cps::Progress{.Stage = "transaction-preview",
                                .Done = 1,
                                .Total = 1,
                                .Message = cps::formatMessage("%d 个区域、%d B 差异", preview.regions.size(),
                                                              preview.changedBytes)});
  return Json(preview);
}

}  // namespace ui
