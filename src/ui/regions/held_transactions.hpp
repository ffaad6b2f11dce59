#pragma once

#include <string>
#include <tuple>
#include <vector>

#include "ui/core/json.hpp"
#include "ui/core/request.hpp"
#include "ui/regions/region_transaction.hpp"

namespace ui {

class Operation;

// A view's preview set aside, so that the next view's preview does not replace it and
// several views can be written as one transaction.
struct HeldTransaction {
  std::string view;
  PendingTransaction transaction;
};

// What the session holds, in the order the views were held; a view held again replaces
// its earlier preview.
struct HeldTransactions {
  std::vector<HeldTransaction> items;
};

// holdTransaction: `token` names the pending preview that `view` just made; `fresh`
// drops whatever an earlier, unfinished round held.
struct HoldTransactionRequest {
  std::string view;
  std::string token;
  bool fresh = false;
  static constexpr auto fields() {
    return std::tuple{field("view", &HoldTransactionRequest::view), field("token", &HoldTransactionRequest::token),
                      field("fresh", &HoldTransactionRequest::fresh)};
  }
};

// Which regions one held view writes, by name.
struct HeldView {
  std::string view;
  std::vector<std::string> regions;
  static constexpr auto fields() {
    return std::tuple{field("view", &HeldView::view), field("regions", &HeldView::regions)};
  }
};

// Moves the pending transaction onto the session's held list under its view's name.
cps::Result<Json> holdTransaction(Operation& op, const HoldTransactionRequest& req);

// Takes every held preview and stages them as the one pending transaction that
// writeRegionTransaction writes; returns its preview with `views` (HeldView records).
// Refused when two views saw different contents of a region or change one byte to
// different values.
cps::Result<Json> mergeHeldTransactions(Operation& op, const EmptyRequest& req);

}  // namespace ui
