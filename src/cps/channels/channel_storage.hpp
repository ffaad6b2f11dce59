#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "cps/channels/channel_codec.hpp"
#include "cps/core/context.hpp"
#include "cps/core/error.hpp"
#include "cps/core/progress.hpp"
#include "cps/memory/memory_map.hpp"
#include "cps/session/radio.hpp"

// Channel records and attributes in the radio's memory. Slot N (1..999) holds its
// 64-byte record at (N − 1) × 64 and its attribute at 0x11000 + N − 1. Block reads cut
// the record area into 128-byte blocks at multiples of 128 (the last, 0xF980, is 64 B).
namespace cps {

inline constexpr std::uint32_t kChannelAreaBytes = kChannelCount * kChannelRecordBytes;

// The address of the 128-byte block that holds the slot with zero-based index `index`.
std::uint32_t channelBlockAddress(int index);
// The size of the block at `address`: 128, or 64 for the last one.
std::size_t channelBlockSize(std::uint32_t address);

// The number of used slots among the 999 channels, from the attribute table.
Result<int> CountSavedChannels(const Context& ctx, Radio& radio);

// The firmware gate for the APRS transmit targets channel A and B (aprsTxChannel 9
// and 10). Without firmware support, every non-empty 64-byte record in `after` that
// targets A/B and is new or changed against `before` (a different total length
// counts as changed) fails with the coded error `aprs_tx_channel_unsupported`.
// Used for channel and VFO record writes, region previews and backup restore.
Result<void> ValidateAprsTxChannelRecords(const Radio& radio, std::span<const std::uint8_t> before,
                                          std::span<const std::uint8_t> after);

// The record of the slot with zero-based index 0..998.
Result<Bytes> ReadChannelRecord(Radio& radio, int index);
// Writes a 64-byte record after the APRS A/B gate (against no previous content).
Result<void> WriteChannelRecord(Radio& radio, int index, std::span<const std::uint8_t> record);
// The attribute of slot `number` (1..999).
Result<std::uint8_t> ReadChannelAttribute(Radio& radio, std::int64_t number);
// Writes the one attribute byte of slot `number` (1..999), unchecked.
Result<void> writeChannelAttribute(Radio& radio, std::int64_t number, std::uint8_t attribute);

struct ChannelIssue {
  std::int64_t Number = 0;
  std::string Reason;
};

void to_json(nlohmann::ordered_json& j, const ChannelIssue& issue);

// The decoded attribute table and used slots.
struct ChannelCatalog {
  Bytes Attributes;               // as given: 1006 bytes from ReadAttributes, 1024 from a region read
  std::vector<Channel> Channels;  // slot order
  int SlotCount = 0;              // attribute bytes examined: min(999, table length)
  int ValidCount = 0;
  std::vector<ChannelIssue> Issues;  // slot order
};

// The record of a zero-based slot index.
using ChannelRecordFetcher = std::function<Result<Bytes>(int index)>;
// Block address to the bytes read there.
using ChannelBlockCache = std::map<std::uint32_t, Bytes>;

// Decodes every used slot; an abnormal attribute or an undecodable record becomes an
// issue, a fetch failure ends the whole read. Progress after each used slot: used
// slots handled of used slots in all.
Result<ChannelCatalog> decodeChannelCatalog(std::span<const std::uint8_t> attributes, const ChannelRecordFetcher& fetch,
                                            const ProgressCallback& progress);

// Reads the attribute table, then one 64-byte record per used slot.
Result<ChannelCatalog> ReadChannels(const Context& ctx, Radio& radio, const ProgressCallback& progress);

struct ChannelBlockRead {
  ChannelBlockCache Blocks;  // every block that holds a used slot
  ChannelCatalog Catalog;
};

// Like ReadChannels over a given attribute table (at least 999 bytes), but reads each
// block with a used slot once; stops with the context's error once it is done.
Result<ChannelBlockRead> ReadChannelBlocks(const Context& ctx, Radio& radio, std::span<const std::uint8_t> attributes,
                                           const ProgressCallback& progress);

struct ChannelUpdate {
  Bytes Before;
  Bytes After;
  Channel Decoded;  // from the read-back record
};

// Applies a whole edit to a used slot, writes it when it changes anything and checks
// the read-back. The attribute is never written.
Result<ChannelUpdate> UpdateChannel(Radio& radio, const ChannelEdit& edit);

// Updates a used slot, or creates a channel in an empty slot whose record bytes are
// all erased: record first, then the attribute that publishes it, both read back.
Result<Channel> CreateChannel(Radio& radio, const ChannelEdit& edit);

struct AttributeChange {
  std::uint8_t Before = kEmptyChannelAttribute;
  std::uint8_t After = kEmptyChannelAttribute;
};

// Marks the slot empty by its attribute alone; the record bytes stay.
Result<AttributeChange> DeleteChannel(Radio& radio, std::int64_t number);

}  // namespace cps
