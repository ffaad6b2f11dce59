#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cps/core/context.hpp"
#include "cps/core/error.hpp"
#include "cps/core/progress.hpp"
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
};

// A channel as the comparison shows it; the texts stay empty when its record does
// not decode.
struct ChannelGlance {
  bool Decoded = false;
  std::string Name;
  std::string RxMHz;
  std::string TxMHz;
};

enum class ChannelChange { Changed, Added, Deleted, Kept };

struct ChannelDifference {
  std::int64_t Number = 0;
  ChannelChange Change = ChannelChange::Changed;
  std::optional<ChannelGlance> Before;
  std::optional<ChannelGlance> After;
};

struct BackupComparison {
  std::vector<RegionDifference> Regions;  // every region of the backup, in its order
  std::size_t ChangedRegions = 0;
  std::size_t ChangedBytes = 0;
  std::size_t ChangedBlocks = 0;
  bool ChannelsCompared = false;  // both sides hold a channel table
  std::vector<ChannelDifference> Channels;
  bool ResourcesCompared = false;  // both sides hold the backup's resource bytes
  std::size_t ResourceChangedBytes = 0;
  std::size_t ResourceChangedBlocks = 0;
};

void to_json(nlohmann::ordered_json& j, const BackupComparison& comparison);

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
