/*
 * Carries out a previewed transaction on the radio. writeRegionTransaction takes the staged
 * transaction from the session, matches the request's tokens and phrases against it, and rereads
 * the affected contents before the first write. It then handles one region at a time: write the
 * differences, read back, compare with the previewed digest. Failures before the writing loop are
 * plain errors, while those inside it go through partialUpdate, which marks the device as
 * modified. Regions already written are not rolled back; the error message names them instead.
 */
#include <algorithm>
#include <functional>
#include <map>
#include <optional>

#include "cps/core/digest.hpp"
#include "cps/core/format.hpp"
#include "cps/memory/memory_map.hpp"
#include "cps/memory/region_write.hpp"
#include "ui/core/app.hpp"
#include "ui/core/files.hpp"
#include "ui/regions/region_transaction.hpp"

namespace ui {
namespace {

constexpr std::string_view kWriteNote = "写入目标已重新读取并通过 SHA-256 校验。多区域写入中断时，部分更新可能已生效。";

cps::Error confirmationMismatch(std::string message) {
  return cps::Error::bridge(cps::ErrorCode::ConfirmationMismatch, std::move(message));
}

cps::Error stalePreview(std::string message) { return cps::Error::bridge(cps::ErrorCode::StalePreview, std::move(message)); }

// A write that stopped once it had begun: the radio may hold part of it.
cps::Error partialUpdate(cps::ErrorCode code, std::string message) {
  return cps::Error::bridge(code, std::move(message)).withModifiedDevice();
}

// The request's confirmations by region identifier, one per pending region.
cps::Result<std::map<std::string, const TransactionWriteConfirmation*, std::less<>>> indexConfirmations(
    const PendingTransaction& transaction, const TransactionWriteRequest& req) {
  if (req.regions.size() != transaction.regions.size()) {
    return cps::fail(confirmationMismatch("确认项数量与预检区域数量不一致"));
  }
  std::map<std::string, const TransactionWriteConfirmation*, std::less<>> byId;
  for (const TransactionWriteConfirmation& entry : req.regions) {
    if (!byId.emplace(entry.id, &entry).second) {
      return cps::fail(confirmationMismatch(cps::formatMessage("区域 %s 的确认项重复", entry.id)));
    }
  }
  return byId;
}

// Each staged region needs an entry with its own token and its own phrase. The token is compared
// first, so a confirmation left from another preview is reported as a token mismatch and not as a
// mistyped phrase.
cps::Result<void> checkConfirmations(
    const PendingTransaction& transaction,
    const std::map<std::string, const TransactionWriteConfirmation*, std::less<>>& confirmations) {
  for (const PendingTransactionRegion& staged : transaction.regions) {
    auto entry = confirmations.find(staged.region.ID);
    if (entry == confirmations.end() || entry->second->token != staged.token) {
      return cps::fail(confirmationMismatch(cps::formatMessage("%s 的预检 token 不匹配", staged.region.Name)));
    }
    if (auto confirmed = requireConfirmation(entry->second->confirmation, staged.confirmation); !confirmed) {
      return confirmed;
    }
  }
  return {};
}

// The region as it is on the radio now; with spans, the pieces concatenated. Progress
// counts what blockCount counts: blocks of a whole region, the spans of a channel edit.
cps::Result<cps::Bytes> readStagedRegion(const cps::Context& ctx, cps::Radio& radio,
                                         const PendingTransactionRegion& staged,
                                         const cps::ProgressCallback& progress = {}) {
  if (staged.spans.empty()) return cps::ReadRegion(ctx, radio, staged.region, progress);
  cps::Bytes joined;
  for (std::size_t i = 0; i < staged.spans.size(); ++i) {
    // The single reads get no progress callback: their block counts would mix with the span counts
    // reported below.
    CPS_ASSIGN_OR_RETURN(auto&& piece, cps::ReadRegion(ctx, radio, staged.spans[i]));
    joined.insert(joined.end(), piece.begin(), piece.end());
    cps::reportCount(progress, i + 1, staged.spans.size());
  }
  return joined;
}

// Sum of the units that progress is measured in. A whole region of 3 blocks and a channel edit of
// 2 spans give 5.
std::size_t totalBlocks(const PendingTransaction& transaction) {
  std::size_t total = 0;
  for (const PendingTransactionRegion& staged : transaction.regions) total += staged.blockCount();
  return total;
}

// Told (done, total) in the blocks of the whole transaction.
using TransactionCount = std::function<void(std::size_t done, std::size_t total)>;

// Covers a dependency that the general check can miss: `band_groups` is compared there only if it
// is a target itself. The digest is over the whole region, so a change to any part of it stops the
// write.
cps::Result<void> checkBandGroupsUnchanged(const cps::Context& ctx, cps::Radio& radio, const std::string& previewed) {
  auto groups = cps::ReadRegion(ctx, radio, *cps::LookupRegion("band_groups", cps::RegionScope::Catalogue));
  if (!groups) return cps::fail(cps::errorf("重新读取频段方案：%w", groups.error()));
  if (cps::digestBytes(*groups) != previewed) return cps::fail(stalePreview("频段方案在预检后已变化，请重新读取并预检"));
  return {};
}

// Every region still holds what the preview was computed against, and every target
// is what the preview digested.
cps::Result<void> checkUnchangedSincePreview(const cps::Context& ctx, cps::Radio& radio,
                                             const PendingTransaction& transaction, const TransactionCount& count) {
  const std::size_t total = totalBlocks(transaction);
  // Units of the regions already checked. A step counts within its own region, so after a first
  // region of 3 blocks, step 2 of the next one is reported as 5.
  std::size_t done = 0;
  count(done, total);
  for (const PendingTransactionRegion& staged : transaction.regions) {
    auto current = readStagedRegion(ctx, radio, staged, [&](const cps::Progress& step) {
      count(done + static_cast<std::size_t>(step.Done), total);
    });
    // Advanced only after the read, because the callback above captures `done` by reference and
    // adds its own steps to it.
    done += staged.blockCount();
    if (!current) return cps::fail(cps::errorf("重新读取%s：%w", staged.region.Name, current.error()));
    // With spans, only the pieces being edited are compared, so changes elsewhere in `channels` do
    // not stop the write.
    if (regionDigest(staged.spans, *current) != staged.beforeSHA) {
      return cps::fail(
          stalePreview(cps::formatMessage("%s 在预检后已变化，本次写入未开始；请重新读取并预检", staged.region.Name)));
    }
    // Guards the bytes held in memory since the preview: what is about to be written must still
    // match the digest the user confirmed.
    if (regionDigest(staged.spans, staged.target) != staged.targetSHA) {
      return cps::fail(
          cps::Error::bridge(cps::ErrorCode::PreviewCorrupt, cps::formatMessage("%s 的预检目标校验失败", staged.region.Name)));
    }
  }
  return {};
}

// Writes the differing blocks of a region, or the differing spans of a channel edit.
cps::Result<void> writeStagedRegion(const cps::Context& ctx, cps::Radio& radio, const PendingTransactionRegion& staged,
                                    const cps::ProgressCallback& progress) {
  // A whole region passes its target on directly; the span path below instead relies on `before`
  // and `target` both being as long as all spans together, which the preview's length checks
  // establish.
  if (staged.spans.empty()) return cps::WriteRegionDiff(ctx, radio, staged.region, staged.target, progress);
  std::span<const std::uint8_t> before = staged.before;
  std::span<const std::uint8_t> target = staged.target;
  std::size_t offset = 0;
  for (std::size_t i = 0; i < staged.spans.size(); ++i) {
    const cps::Region& span = staged.spans[i];
    auto wanted = target.subspan(offset, span.Size);
    // An unchanged span is skipped but still counted below, so progress reaches the full number of
    // spans even if only one was written.
    if (!std::ranges::equal(before.subspan(offset, span.Size), wanted)) {
      if (auto written = cps::WriteRegionDiff(ctx, radio, span, wanted); !written) return written;
    }
    offset += span.Size;
    cps::reportCount(progress, i + 1, staged.spans.size());
  }
  return {};
}

}  // namespace

cps::Result<Json> writeRegionTransaction(Operation& op, const TransactionWriteRequest& req) {
  App& app = op.app();
  const cps::Context& ctx = op.context();
  std::optional<PendingTransaction> taken;
  // Taken before any check runs, and no path below stages it again, so after a refusal or a failed
  // write the user starts from a new preview.
  if (auto current = op.session()) taken = current->staged<PendingTransaction>().take();
  // An empty token is refused outright, so it can never count as a match.
  if (!taken || req.token.empty() || req.token != taken->token) {
    return cps::fail(cps::Error::bridge(cps::ErrorCode::PreviewRequired, "请重新预检当前区域；预检凭据缺失或已过期"));
  }
  const PendingTransaction& transaction = *taken;
  // Comes before the radio is requested: a wrong number of entries or a duplicate is reported
  // without needing a writable session.
  CPS_ASSIGN_OR_RETURN(auto&& confirmations, indexConfirmations(transaction, req));
  CPS_ASSIGN_OR_RETURN(auto&& session, op.writableRadio());
  cps::Radio& radio = *session;
  CPS_TRY(checkConfirmations(transaction, confirmations));
  if (!transaction.bandGroupsSHA.empty()) {
    CPS_TRY(checkBandGroupsUnchanged(ctx, radio, transaction.bandGroupsSHA));
  }
  auto checking = [&](std::size_t done, std::size_t total) {
    op.progress(cps::Progress{.Stage = "transaction-check",
                                              .Done = static_cast<std::int64_t>(done),
                                              .Total = static_cast<std::int64_t>(total),
                                              .Message = cps::formatMessage("核对电台当前内容 %d/%d", done, total)});
  };
  // All regions are checked before any is written. Checking each one just before its own write
  // could find a stale third region after the first two had already changed.
  CPS_TRY(checkUnchangedSincePreview(ctx, radio, transaction, checking));

  // Counts all units of the staged regions, changed or not. The result returns this same number,
  // so it tells how much was covered, not how many blocks differed.
  const std::size_t blocksTotal = totalBlocks(transaction);
  // Identifiers for the page's result, names for what users read.
  std::vector<std::string> written;
  std::vector<std::string> writtenNames;
  std::size_t blocksDone = 0;
  for (const PendingTransactionRegion& staged : transaction.regions) {
    const std::string& name = staged.region.Name;
    auto progress = [&](const cps::Progress& step) {
      // `step.Done` restarts with each region; adding the blocks of the finished regions keeps the
      // reported figure rising across the transaction.
      const auto overall = static_cast<std::int64_t>(blocksDone) + step.Done;
      op.progress(cps::Progress{.Stage = "transaction-write",
                                    .Done = overall,
                                    .Total = static_cast<std::int64_t>(blocksTotal),
                                    .Message = cps::formatMessage("写入%s %d/%d 块", name, overall, blocksTotal)});
    };
    // The failing region is named at the start of the message and appears in neither list. If B
    // fails among A, B and C, A is listed as completed and C as unfinished.
    if (auto stored = writeStagedRegion(ctx, radio, staged, progress); !stored) {
      return cps::fail(partialUpdate(
          cps::ErrorCode::PartialWrite,
          cps::formatMessage("写入%s失败：%v。已完成区域：%s；未完成区域：%s。设备可能处于部分更新状态，请重新读取并核对。", name,
                             stored.error(), joinedOrNone(writtenNames), remainingRegions(transaction.regions, staged.region.ID))));
    }
    // The current region joins this copy because its write call has returned without error, and
    // the two messages below use it. `writtenNames` takes it over only once the digest matches.
    std::vector<std::string> completed = writtenNames;
    completed.push_back(name);
    auto back = readStagedRegion(ctx, radio, staged);
    if (!back) {
      return cps::fail(partialUpdate(
          cps::ErrorCode::PartialWrite, cps::formatMessage("%s 写入后读取失败：%v。已完成区域：%s；设备可能处于部分更新状态。", name,
                                              back.error(), joinedOrNone(completed))));
    }
    // Compares with the digest from the preview, computed over the same spans, so the proof rests
    // on what the radio returns and not on the write call's own success.
    if (regionDigest(staged.spans, *back) != staged.targetSHA) {
      return cps::fail(partialUpdate(
          cps::ErrorCode::VerifyFailed, cps::formatMessage("%s 写入后回读校验不一致。已完成区域：%s；设备可能处于部分更新状态。", name,
                                              joinedOrNone(completed))));
    }
    written.push_back(staged.region.ID);
    writtenNames = std::move(completed);
    // Added after the region's last progress call, since the callback reads `blocksDone` by
    // reference and would otherwise count the region twice.
    blocksDone += staged.blockCount();
  }

  app.logEvent("success", cps::formatMessage("%d 个配置区域已写入并逐块校验：%s", written.size(), joinedOrNone(writtenNames)));
  return Json(TransactionWriteResult{.regions = std::move(written), .blocks = blocksTotal, .note = std::string(kWriteNote)});
}

}  // namespace ui
