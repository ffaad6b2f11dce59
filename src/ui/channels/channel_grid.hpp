#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "cps/channels/channel_codec.hpp"
#include "cps/channels/channel_storage.hpp"
#include "cps/core/context.hpp"
#include "cps/core/error.hpp"
#include "cps/memory/memory_map.hpp"
#include "cps/session/radio.hpp"
#include "ui/core/json.hpp"
#include "ui/core/request.hpp"

// The channel grid: a snapshot of the used slots, batches of drafts against it, and the
// bulk copy of channel ranges. Both previews hand their bytes to the region transaction.
namespace ui {

class Operation;

// What readChannelGrid read; never changed once stored, so previews read it unlocked.
struct ChannelGridSnapshot {
  std::string token;
  cps::Bytes attributes;          // the whole 1024-byte `attributes` region
  cps::ChannelBlockCache blocks;  // every block with a used slot at read time
};

// One draft slot of the grid.
struct ChannelGridChange {
  std::int64_t number = 0;
  // 0: built from the new-channel template; else the slot whose snapshot record is the
  // starting point (the slot itself for an edit in place).
  std::int64_t source = 0;
  bool clear = false;
  cps::ChannelFieldMap drafted;  // JSON "fields"
  static constexpr auto fields() {
    return std::tuple{field("number", &ChannelGridChange::number), field("source", &ChannelGridChange::source),
                      field("clear", &ChannelGridChange::clear), field("fields", &ChannelGridChange::drafted)};
  }
};

// previewChannelGrid
struct ChannelGridRequest {
  std::string token;
  std::vector<ChannelGridChange> changes;
  static constexpr auto fields() {
    return std::tuple{field("token", &ChannelGridRequest::token), field("changes", &ChannelGridRequest::changes)};
  }
};

// The touched channel blocks and the attribute table after a batch of drafts.
struct ChannelGridPlan {
  std::vector<cps::Region> spans;  // one `channels` piece per touched block, ascending
  cps::Bytes before;               // the touched blocks as read, concatenated in span order
  cps::Bytes target;               // the same blocks with the drafts applied
  cps::Bytes attributes;           // the whole attribute table with the drafts applied
};

// Applies the drafts, in order, to copies of the snapshot's blocks and attributes. A
// block the snapshot never read (all its slots were empty) is read from `radio` when a
// draft looks at one of its slots. Every broken rule fails the whole batch with
// `invalid_grid_change`; a failed extra read is a plain error.
cps::Result<ChannelGridPlan> planChannelGrid(const cps::Context& ctx, cps::Radio& radio,
                                             const ChannelGridSnapshot& snapshot,
                                             std::span<const ChannelGridChange> changes);

// previewChannelCopy
struct ChannelCopyRequest {
  std::vector<std::int64_t> sources;
  std::int64_t first = 0;
  static constexpr auto fields() {
    return std::tuple{field("sources", &ChannelCopyRequest::sources), field("first", &ChannelCopyRequest::first)};
  }
};

struct ChannelCopySummary {
  std::int64_t count = 0;
  std::int64_t first = 0;
  std::int64_t last = 0;
  // Occupied targets whose content actually changes.
  std::int64_t overwrite = 0;

  static constexpr auto fields() {
    return std::tuple{field("count", &ChannelCopySummary::count),
                      field("first", &ChannelCopySummary::first),
                      field("last", &ChannelCopySummary::last),
                      field("overwrite", &ChannelCopySummary::overwrite)};
  }
};

// The request's sources in ascending order, once its target run and sources are known
// to lie in CH001..CH999 (`invalid_copy_range`, `invalid_copy_source`).
cps::Result<std::vector<std::int64_t>> sortedCopySources(const ChannelCopyRequest& req);

struct ChannelCopyPlan {
  cps::Bytes records;     // the whole record area after the copy
  cps::Bytes attributes;  // the whole attribute table after the copy
  ChannelCopySummary summary;
};

// Copies each sorted source, as read, to the next slot of the run from `first`; a
// source that is not a valid channel is `invalid_copy_source`.
cps::Result<ChannelCopyPlan> planChannelCopy(std::span<const std::uint8_t> records,
                                             std::span<const std::uint8_t> attributes,
                                             std::span<const std::int64_t> sortedSources, std::int64_t first);

cps::Result<Json> readChannelGrid(Operation& op, const EmptyRequest& req);
cps::Result<Json> previewChannelGrid(Operation& op, const ChannelGridRequest& req);
cps::Result<Json> previewChannelCopy(Operation& op, const ChannelCopyRequest& req);

}  // namespace ui
