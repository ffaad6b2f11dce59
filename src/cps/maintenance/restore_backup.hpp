#pragma once

#include <cstdint>

#include <tuple>

#include "cps/core/error.hpp"
#include "cps/core/record_fields.hpp"
#include "cps/core/progress.hpp"
#include "cps/maintenance/backup.hpp"
#include "cps/session/radio.hpp"

namespace cps {

// What a restore did. Regions count whether or not a block of them differed.
struct RestoreResult {
  std::int64_t RegionsWritten = 0;
  std::int64_t RegionBlocks = 0;
  std::int64_t ChannelsWritten = 0;
  std::int64_t ChannelsDeleted = 0;
  std::int64_t HighSlotsSkipped = 0;
  std::int64_t ResourceBytes = 0;
  std::int64_t ResourceBlocks = 0;
  static constexpr auto fields() {
    using R = RestoreResult;
    return std::tuple{field("regionsWritten", &R::RegionsWritten),   field("regionBlocksWritten", &R::RegionBlocks),
                      field("channelsWritten", &R::ChannelsWritten), field("channelsDeleted", &R::ChannelsDeleted),
                      field("highSlotsSkipped", &R::HighSlotsSkipped), field("resourceBytes", &R::ResourceBytes),
                      field("resourceBlocks", &R::ResourceBlocks)};
  }
};

// Slots from this zero-based index up are never emptied by a restore.
inline constexpr int kFirstKeptSlotIndex = 896;

// Puts the backup back where the radio differs: regions block by block, channel
// records slot by slot (a slot used in the backup also gets its attribute back),
// slots empty in the backup emptied (slots 897..999 kept), then the resource window.
// Every write is read back. Once started it runs to its end or its first error.
Result<RestoreResult> RestoreBackup(Radio& radio, const Backup& backup, const ProgressCallback& progress);

}  // namespace cps
