/*
 * Checks proposed region contents, compares them with a baseline and stages the result as one
 * pending transaction for a later write. previewRegionDataWithChannels drives the work: it walks
 * the targets in write order, picks a baseline for each, runs the policy checks, counts
 * differences and derives digests, a token and a confirmation phrase. Each region goes into the
 * transaction with its bytes and into the returned preview without them. The write step relies on
 * the same digest and block-count helpers, so changing one affects both sides.
 */
#include "ui/regions/region_transaction.hpp"

#include <algorithm>
#include <numeric>
#include <optional>

#include "cps/channels/channel_storage.hpp"
#include "cps/config/band_plan.hpp"
#include "cps/config/calibration.hpp"
#include "cps/core/digest.hpp"
#include "cps/core/format.hpp"
#include "ui/core/app.hpp"

namespace ui {
namespace {

constexpr std::string_view kAtomicNote =
    "写入前会重新读取全部区域；任一区域已变化则整体中止。写入阶段不是固件级原子事务，失败结果会逐区报告。";
constexpr std::string_view kChannelAtomicNote = "写入前重新核对相关信道块和属性表，发现变化就中止。写入中断时会报告已完成的区域。";
constexpr std::size_t kConfirmationDigestChars = 8;

// Position in the write order: the catalogue index, or for `channels` and `attributes`, unless the
// catalogue itself lists them, the two places after its last row. With 10 rows they rank 10 and
// 11. nullopt marks an identifier that orderedTargetIDs puts last.
std::optional<std::size_t> writeRank(std::string_view id) {
  auto catalogue = cps::RegionCatalog();
  auto row = std::ranges::find(catalogue, id, &cps::Region::ID);
  if (row != catalogue.end()) return static_cast<std::size_t>(row - catalogue.begin());
  if (id == "channels") return catalogue.size();
  if (id == "attributes") return catalogue.size() + 1;
  return std::nullopt;
}

struct ChangeCount {
  std::size_t bytes = 0;
  std::size_t blocks = 0;
};

// Walks `target` in steps of kMaxBlock from its start; `before` must be at least as long, since it
// is indexed by the same offsets. With blocks of 128 and a target of 300 bytes, changes at offsets
// 5, 6 and 299 count as 3 bytes in 2 blocks, the last block being only 44 bytes long. For a
// channel edit the joined pieces are cut the same way, regardless of span borders.
ChangeCount countChanges(std::span<const std::uint8_t> before, std::span<const std::uint8_t> target) {
  ChangeCount count;
  for (std::size_t offset = 0; offset < target.size(); offset += cps::kMaxBlock) {
    const std::size_t end = std::min(target.size(), offset + cps::kMaxBlock);
    std::size_t differing = 0;
    for (std::size_t i = offset; i < end; ++i) differing += before[i] != target[i] ? 1 : 0;
    count.bytes += differing;
    count.blocks += differing > 0 ? 1 : 0;
  }
  return count;
}

cps::Error lengthMismatch(std::string message) { return cps::Error::bridge(cps::ErrorCode::LengthMismatch, std::move(message)); }

// The contents the preview is computed against: the caller's baseline where it has one
// (required for spans), else the region as it is now.
cps::Result<cps::Bytes> previewBaseline(const cps::Context& ctx, cps::Radio& radio, const std::string& id,
                                        const PendingTransactionRegion& staged, std::size_t expected,
                                        const cps::RegionData& baseline) {
  auto entry = baseline.find(id);
  if (staged.spans.empty() && entry == baseline.end()) return cps::ReadRegion(ctx, radio, staged.region);
  if (entry == baseline.end()) return cps::fail(cps::Error::bridge(cps::ErrorCode::PreviewRequired, "信道块缺少预检原始数据"));
  // A baseline of another length would break the byte-by-byte comparison in countChanges, so it is
  // refused rather than padded or cut.
  if (entry->second.size() != expected) {
    return cps::fail(lengthMismatch(cps::formatMessage("%s 的预检原始数据长度不符", staged.region.Name)));
  }
  return entry->second;
}

cps::Error calibrationUnsupported() {
  return cps::Error::bridge(cps::ErrorCode::CalibrationUnsupported, "请在 NOR 存储区使用专用的校准微调");
}

// A calibration target needs the calibration flow's own read, on a live radio, and may
// change one verified value only.
cps::Result<void> checkCalibrationTarget(const cps::Radio& radio, const PendingTransactionRegion& staged,
                                         const cps::RegionData& baseline) {
  if (radio.offline() || !baseline.contains(staged.region.ID)) return cps::fail(calibrationUnsupported());
  // Identical contents are no edit at all and pass without the single-value check.
  if (staged.before == staged.target) return {};
  return cps::ValidateCalibrationEdit(staged.before, staged.target);
}

// Whether the preview changes the band lock selection of `hidden` while the caller
// read `band_groups` for it: the write must then find `band_groups` unchanged.
std::string bandGroupsGuard(const PendingTransactionRegion& staged, const cps::RegionData& baseline) {
  if (staged.region.ID != "hidden") return {};
  auto groups = baseline.find("band_groups");
  if (groups == baseline.end() || groups->second.empty()) return {};
  // An empty result means that no guard is needed; only a changed selection byte ties the write to
  // the `band_groups` contents.
  if (staged.before[cps::kBandSelectionByte] == staged.target[cps::kBandSelectionByte]) return {};
  return cps::digestBytes(groups->second);
}

TransactionPreviewRegion previewOf(const PendingTransactionRegion& staged, const ChangeCount& changes) {
  return {.region = staged.region,
          .sha256 = staged.targetSHA,
          .beforeSha256 = staged.beforeSHA,
          .changedBytes = changes.bytes,
          .changedBlocks = changes.blocks,
          .token = staged.token,
          .confirmation = staged.confirmation};
}

}  // namespace

std::size_t PendingTransactionRegion::blockCount() const { return spans.empty() ? region.blocks() : spans.size(); }

std::vector<std::string> orderedTargetIDs(const cps::RegionData& targets) {
  std::vector<std::string> ids;
  for (const auto& [id, bytes] : targets) ids.push_back(id);
  // Ranked identifiers first, by rank; the map already keeps the rest in byte order.
  std::ranges::stable_sort(ids, [](const std::string& a, const std::string& b) {
    // Two unranked identifiers compare as equal, which lets the stable sort keep their map order.
    // Targets `attributes`, `channels` and a catalogue region come out as the catalogue region,
    // `channels`, `attributes`.
    auto rankA = writeRank(a);
    auto rankB = writeRank(b);
    if (rankA && rankB) return *rankA < *rankB;
    return rankA.has_value() && !rankB.has_value();
  });
  return ids;
}

// Only ASCII letters are raised, so the phrase does not depend on the locale. Because it carries
// the start of the target digest, a phrase shown for one set of contents will not normally fit
// another.
std::string writeRegionConfirmation(std::string_view id, std::string_view targetDigest) {
  std::string upper(id);
  std::ranges::transform(upper, upper.begin(), [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; });
  return cps::formatMessage("WRITE %s %s", upper, targetDigest.substr(0, kConfirmationDigestChars));
}

// Both sides of a comparison must pass the same spans, or equal bytes give different digests. Two
// spans of 128 bytes hash 8 + 128 + 8 + 128 = 272 bytes.
std::string regionDigest(std::span<const cps::Region> spans, std::span<const std::uint8_t> bytes) {
  if (spans.empty()) return cps::digestBytes(bytes);
  cps::Bytes bound;
  bound.reserve(bytes.size() + 8 * spans.size());
  std::size_t offset = 0;
  for (const cps::Region& span : spans) {
    std::uint8_t header[8];
    cps::LeView fields(header);
    fields.setU32(0, span.Address);
    fields.setU32(4, span.Size);
    bound.insert(bound.end(), std::begin(header), std::end(header));
    // The length is capped at what is left, and `offset` advances by the piece really taken, so
    // the subtraction cannot wrap when `bytes` is shorter than the spans claim.
    auto piece = bytes.subspan(offset, std::min<std::size_t>(span.Size, bytes.size() - offset));
    bound.insert(bound.end(), piece.begin(), piece.end());
    offset += piece.size();
  }
  return cps::digestBytes(bound);
}

std::string joinedOrNone(std::span<const std::string> names) {
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : "、") + name;
  return joined.empty() ? "无" : joined;
}

// Looks up by identifier but returns display names. For regions A, B and C, the identifier of A
// gives the names of B and C; the last region or an unknown identifier gives "无".
std::string remainingRegions(std::span<const PendingTransactionRegion> regions, std::string_view id) {
  auto named = std::ranges::find(regions, id, [](const PendingTransactionRegion& r) { return std::string_view(r.region.ID); });
  std::vector<std::string> after;
  if (named != regions.end()) {
    for (auto it = std::next(named); it != regions.end(); ++it) after.push_back(it->region.Name);
  }
  return joinedOrNone(after);
}

// Without a baseline, each region is read from the radio first, and a region under the calibration
// guard is refused, because checkCalibrationTarget demands a baseline entry.
cps::Result<TransactionPreview> previewRegionData(Operation& op, const std::shared_ptr<cps::Radio>& session,
                                                  const cps::RegionData& targets) {
  return previewRegionDataWithChannels(op, session, targets, {}, {});
}

cps::Result<TransactionPreview> previewRegionDataWithChannels(Operation& op, const std::shared_ptr<cps::Radio>& session,
                                                              const cps::RegionData& targets,
                                                              const cps::RegionData& baseline,
                                                              std::span<const cps::Region> spans) {
  const cps::Context& ctx = op.context();
  if (targets.empty()) return cps::fail(cps::Error::bridge(cps::ErrorCode::NothingToWrite, "没有可写入的区域"));
  PendingTransaction transaction;
  transaction.token = cps::randomToken();
  TransactionPreview preview;
  // The page and the pending transaction share this token; the write is accepted only when the two
  // match.
  preview.token = transaction.token;
  preview.atomicNote = spans.empty() ? kAtomicNote : kChannelAtomicNote;

  // The order of this loop is the order in which the regions are written later, since
  // writeRegionTransaction follows `transaction.regions` as stored.
  for (const std::string& id : orderedTargetIDs(targets)) {
    const cps::Region* region = cps::LookupRegion(id, cps::RegionScope::WithAuxiliary);
    if (region == nullptr) return cps::fail(cps::Error::bridge(cps::ErrorCode::UnknownRegion, cps::formatMessage("未知配置区域 %q", id)));
    PendingTransactionRegion staged;
    staged.region = *region;
    staged.token = cps::randomToken();
    std::size_t expected = region->Size;
    // Spans apply to `channels` alone; other targets in the same call stay whole regions. The
    // target then has to be as long as all pieces together: spans of 128 and 64 bytes require 192.
    if (id == "channels" && !spans.empty()) {
      staged.spans.assign(spans.begin(), spans.end());
      expected = std::accumulate(spans.begin(), spans.end(), std::size_t{0},
                                 [](std::size_t sum, const cps::Region& span) { return sum + span.Size; });
    }
    staged.target = targets.find(id)->second;
    // Has to come before the comparisons below, which take `before` and `target` to be equally
    // long.
    if (staged.target.size() != expected) {
      return cps::fail(lengthMismatch(
          cps::formatMessage("%s 必须正好为 %d B，实际 %d B", region->Name, expected, staged.target.size())));
    }
    auto before = previewBaseline(ctx, *session, id, staged, expected, baseline);
    if (!before) return cps::fail(before.error());
    staged.before = std::move(*before);

    CPS_TRY(op.app().checkHiddenWrite(session, *region, staged.before, staged.target));
    if (region->Policy.HoldsChannelRecords) {
      CPS_TRY(cps::ValidateAprsTxChannelRecords(*session, staged.before, staged.target));
    }
    // The digest is kept on the transaction, not on the region, because `band_groups` need not be
    // among the targets.
    if (auto guard = bandGroupsGuard(staged, baseline); !guard.empty()) transaction.bandGroupsSHA = std::move(guard);
    if (region->Policy.CalibrationGuard) {
      CPS_TRY(checkCalibrationTarget(*session, staged, baseline));
    }

    const ChangeCount changes = countChanges(staged.before, staged.target);
    // Both digests use the region's own spans, as the write does when it checks the current
    // contents and reads back the result.
    staged.beforeSHA = regionDigest(staged.spans, staged.before);
    staged.targetSHA = regionDigest(staged.spans, staged.target);
    staged.confirmation = writeRegionConfirmation(region->ID, staged.targetSHA);
    // Must precede the move of `staged` below, which would leave its strings empty or unspecified.
    preview.regions.push_back(previewOf(staged, changes));
    preview.changedBytes += changes.bytes;
    preview.changedBlocks += changes.blocks;
    transaction.regions.push_back(std::move(staged));
  }

  // Staging comes last, so a target that fails a check above leaves no partly built transaction
  // behind.
  CPS_TRY(op.stage(std::move(transaction)));
  return preview;
}

}  // namespace ui
