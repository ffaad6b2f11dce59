#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "cps/channels/channel_codec.hpp"
#include "cps/channels/channel_csv.hpp"
#include "cps/core/error.hpp"

// The slot planning both CSV layouts share.
namespace cps::csv_plan {

// Every slot as it is now, in slot order; nothing changes unless the planner says so.
// Refuses an attribute table of fewer than 999 bytes and a record area of fewer than
// 999 records.
Result<ChannelCSVPlan> currentPlan(std::span<const std::uint8_t> attributes, std::span<const std::uint8_t> records);

// The slot becomes empty (its record bytes stay).
void emptySlot(ChannelCSVUpdate& u);

// The slot's new record and attribute from the edit of file row `row`. A used slot starts from its record
// and, when `keys` is given, takes only those fields; a whole edit keeps its step byte.
// A slot that was not used starts from 64 zero bytes and takes the whole edit. The slot
// is then one the file lists.
Result<void> planSlotEdit(ChannelCSVUpdate& u, std::int64_t row, const ChannelEdit& edit, const ChannelFieldMap* keys,
                          std::vector<std::string>& warnings);

// Sets AttributeChange and Changed from what was planned.
void settle(ChannelCSVUpdate& u);

}  // namespace cps::csv_plan
