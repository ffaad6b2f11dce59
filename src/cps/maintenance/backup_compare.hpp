#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <tuple>

#include "cps/core/context.hpp"
#include "cps/core/error.hpp"
#include "cps/core/progress.hpp"
#include "cps/core/record_fields.hpp"
#include "cps/maintenance/backup.hpp"
#include "cps/session/radio.hpp"

// What restoring a backup would change, seen against the radio or another backup.
namespace cps {

struct RegionDifference {
  std::string ID;
  std::string Name;
  std::int64_t Address = 0;
  std::int64_t Size = 0;
  std::size_t ChangedBytes = 0;
  std::size_t ChangedBlocks = 0;
  static constexpr auto fields() {
    using R = RegionDifference;
    return std::tuple{field("id", &R::ID),         field("name", &R::Name),
                      field("address", &R::Address), field("size", &R::Size),
                      field("changedBytes", &R::ChangedBytes), field("changedBlocks", &R::ChangedBlocks)};
  }
};

// A channel as the comparison shows it; the texts stay empty when its record does
// not decode.
struct ChannelGlance {
  bool Decoded = false;
  std::string Name;
  std::string RxMHz;
  std::string TxMHz;
  static constexpr auto fields() {
    using G = ChannelGlance;
    return std::tuple{field("decoded", &G::Decoded), field("name", &G::Name), field("rxMHz", &G::RxMHz),
                      field("txMHz", &G::TxMHz)};
  }
};

// A slot a restore would touch: "changed" (record or band rewritten), "added" (empty
// there, used in the backup), "deleted" (emptied) or "kept" (in use there, empty in the
// backup, but at 897..999, which a restore never empties).
struct ChannelDifference {
  std::int64_t Number = 0;
  std::string Change;
  std::optional<ChannelGlance> Before;
  std::optional<ChannelGlance> After;
  static constexpr auto fields() {
    using D = ChannelDifference;
    return std::tuple{field("number", &D::Number), field("change", &D::Change), field("before", &D::Before),
                      field("after", &D::After)};
  }
};

struct ChannelComparison {
  bool Compared = false;  // both sides hold a channel table
  std::size_t Changed = 0;
  std::size_t Added = 0;
  std::size_t Deleted = 0;
  std::size_t Kept = 0;
  std::vector<ChannelDifference> Slots;
  static constexpr auto fields() {
    using C = ChannelComparison;
    return std::tuple{field("compared", &C::Compared), field("changed", &C::Changed), field("added", &C::Added),
                      field("deleted", &C::Deleted),   field("kept", &C::Kept),       field("slots", &C::Slots)};
  }
};

struct ResourceComparison {
  bool Compared = false;  // both sides hold the backup's resource bytes
  std::size_t ChangedBytes = 0;
  std::size_t ChangedBlocks = 0;
  static constexpr auto fields() {
    using C = ResourceComparison;
    return std::tuple{field("compared", &C::Compared), field("changedBytes", &C::ChangedBytes),
                      field("changedBlocks", &C::ChangedBlocks)};
  }
};

struct BackupComparison {
  std::vector<RegionDifference> Regions;  // every region of the backup, in its order
  std::size_t ChangedRegions = 0;
  std::size_t ChangedBytes = 0;
  std::size_t ChangedBlocks = 0;
  ChannelComparison Channels;
  ResourceComparison Resources;
  static constexpr auto fields() {
    using C = BackupComparison;
    return std::tuple{field("regions", &C::Regions),           field("changedRegions", &C::ChangedRegions),
                      field("changedBytes", &C::ChangedBytes), field("changedBlocks", &C::ChangedBlocks),
                      field("channels", &C::Channels),         field("resources", &C::Resources)};
  }
};

// What a restore of `target` would change where `current` holds the radio's (or
// another file's) contents: differing bytes and 128-byte blocks per region and in
// the resources, and the channel slots it would rewrite, create, empty or keep.
BackupComparison compareBackups(const Backup& current, const Backup& target);

// The radio's contents wherever a restore of `target` would look: its regions, the
// attribute table and the records of the slots used on either side, and as many
// resource bytes as `target` holds. Stops before the next block once `ctx` is done.
Result<Backup> readRestoreBaseline(const Context& ctx, Radio& radio, const Backup& target,
                                   const ProgressCallback& progress);

}  // namespace cps
