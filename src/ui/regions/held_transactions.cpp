#include "ui/regions/held_transactions.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <span>

#include "cps/core/digest.hpp"
#include "cps/core/format.hpp"
#include "ui/core/app.hpp"

namespace ui {
namespace {

cps::Error previewMissing() {
  return cps::Error::bridge(cps::ErrorCode::PreviewRequired, "请重新预检当前区域；预检凭据缺失或已过期");
}

cps::Error changedSincePreview(std::string message) { return cps::Error::bridge(cps::ErrorCode::StalePreview, std::move(message)); }

cps::Error mergeConflict(std::string message) { return cps::Error::bridge(cps::ErrorCode::MergeConflict, std::move(message)); }

// One region of the merged transaction, and the view that first wrote it.
struct MergedRegion {
  PendingTransactionRegion staged;
  std::string view;
};

struct Merged {
  std::map<std::string, MergedRegion> regions;
  std::string bandGroupsSHA;
};

bool sameSpans(std::span<const cps::Region> a, std::span<const cps::Region> b) {
  return std::ranges::equal(a, b, [](const cps::Region& x, const cps::Region& y) {
    return x.Address == y.Address && x.Size == y.Size;
  });
}

// Adds `next`'s changes to what earlier views change in the same region. Both must have
// started from the same contents, and a byte both change must get the same value.
cps::Result<void> mergeRegion(MergedRegion& into, const PendingTransactionRegion& next, const std::string& view) {
  const std::string& name = next.region.Name;
  if (!sameSpans(into.staged.spans, next.spans)) {
    return cps::fail(
        mergeConflict(cps::formatMessage("“%s”和“%s”写入%s的范围不同，不能一起写入；请分别写入", into.view, view, name)));
  }
  if (into.staged.before != next.before) {
    return cps::fail(changedSincePreview(cps::formatMessage(
        "%s 在预检“%s”和“%s”之间已变化，本次写入未开始；请重新读取并预检", name, into.view, view)));
  }
  cps::Bytes& target = into.staged.target;
  for (std::size_t i = 0; i < target.size(); ++i) {
    if (next.target[i] == next.before[i]) continue;
    if (target[i] != next.before[i] && target[i] != next.target[i]) {
      return cps::fail(mergeConflict(cps::formatMessage(
          "“%s”和“%s”把%s的同一位置（第 %d 字节）改成了不同的值，不能一起写入；请先分别写入其中一项", into.view, view,
          name, i + 1)));
    }
    target[i] = next.target[i];
  }
  return {};
}

// A band lock selection is written only while `band_groups` is as its preview read it;
// every view that read it must have read the same.
cps::Result<void> mergeBandGroupsGuard(Merged& merged, const std::string& guard) {
  if (guard.empty()) return {};
  if (!merged.bandGroupsSHA.empty() && merged.bandGroupsSHA != guard) {
    return cps::fail(changedSincePreview("频段方案在预检后已变化，请重新读取并预检"));
  }
  merged.bandGroupsSHA = guard;
  return {};
}

cps::Result<Merged> mergeHeld(const std::vector<HeldTransaction>& items) {
  Merged merged;
  for (const HeldTransaction& held : items) {
    for (const PendingTransactionRegion& staged : held.transaction.regions) {
      auto [entry, added] = merged.regions.try_emplace(staged.region.ID, MergedRegion{staged, held.view});
      if (!added) CPS_TRY(mergeRegion(entry->second, staged, held.view));
    }
    CPS_TRY(mergeBandGroupsGuard(merged, held.transaction.bandGroupsSHA));
  }
  auto groups = merged.regions.find("band_groups");
  if (!merged.bandGroupsSHA.empty() && groups != merged.regions.end() &&
      cps::digestBytes(groups->second.staged.before) != merged.bandGroupsSHA) {
    return cps::fail(changedSincePreview("频段方案在预检后已变化，请重新读取并预检"));
  }
  return merged;
}

std::vector<HeldView> heldViews(const std::vector<HeldTransaction>& items) {
  std::vector<HeldView> views;
  for (const HeldTransaction& held : items) {
    HeldView view{.view = held.view, .regions = {}};
    for (const PendingTransactionRegion& staged : held.transaction.regions) view.regions.push_back(staged.region.Name);
    views.push_back(std::move(view));
  }
  return views;
}

}  // namespace

cps::Result<Json> holdTransaction(Operation& op, const HoldTransactionRequest& req) {
  if (req.view.empty()) return cps::fail(cps::Error::plain("缺少视图名称"));
  auto session = op.session();
  if (!session) return cps::fail(previewMissing());
  auto pending = session->staged<PendingTransaction>().takeIf(
      [&](const PendingTransaction& staged) { return !req.token.empty() && staged.token == req.token; });
  if (!pending) return cps::fail(previewMissing());

  Staged<HeldTransactions>& slot = session->staged<HeldTransactions>();
  HeldTransactions held = req.fresh ? HeldTransactions{} : slot.take().value_or(HeldTransactions{});
  std::erase_if(held.items, [&](const HeldTransaction& item) { return item.view == req.view; });
  held.items.push_back({.view = req.view, .transaction = std::move(*pending)});
  std::vector<std::string> views;
  for (const HeldTransaction& item : held.items) views.push_back(item.view);
  slot.put(std::move(held));
  return Json{{"views", views}};
}

cps::Result<Json> mergeHeldTransactions(Operation& op, const EmptyRequest&) {
  CPS_ASSIGN_OR_RETURN(auto&& radio, op.writableRadio());
  auto session = op.session();
  std::optional<HeldTransactions> held = session ? session->staged<HeldTransactions>().take() : std::nullopt;
  if (!held || held->items.empty()) {
    return cps::fail(cps::Error::bridge(cps::ErrorCode::NothingToWrite, "没有可一起写入的修改"));
  }
  CPS_ASSIGN_OR_RETURN(auto&& merged, mergeHeld(held->items));

  cps::RegionData targets;
  cps::RegionData baseline;
  std::vector<cps::Region> spans;
  for (auto& [id, entry] : merged.regions) {
    targets.emplace(id, std::move(entry.staged.target));
    baseline.emplace(id, std::move(entry.staged.before));
    if (!entry.staged.spans.empty()) spans = std::move(entry.staged.spans);
  }
  CPS_ASSIGN_OR_RETURN(auto&& preview, previewRegionDataWithChannels(op, radio, targets, baseline, spans));
  if (!merged.bandGroupsSHA.empty()) {
    session->staged<PendingTransaction>().changeIf([&](const PendingTransaction& staged) { return staged.token == preview.token; },
                                                   [&](PendingTransaction& staged) { staged.bandGroupsSHA = merged.bandGroupsSHA; });
  }
  Json result(preview);
  result["views"] = heldViews(held->items);
  return result;
}

}  // namespace ui
