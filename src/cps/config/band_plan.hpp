#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cps/core/error.hpp"
#include "cps/core/le_view.hpp"
#include "cps/core/record_fields.hpp"

// The band plan: seven bands from the factory envelopes, the global definition in
// `hidden`, or one of eight named groups in `band_groups`.
namespace cps {

inline constexpr int kBandCount = 7;
inline constexpr int kBandGroupCount = 8;
inline constexpr std::size_t kBandDefinitionBytes = 144;
inline constexpr std::size_t kBandGroupBytes = 272;
inline constexpr std::size_t kBandGroupsRegionBytes = kBandGroupCount * kBandGroupBytes;
// In `hidden`: the plan's header and its global definition.
inline constexpr std::size_t kBandModeByte = 8;
inline constexpr std::size_t kBandSelectionByte = 9;
inline constexpr std::size_t kGlobalDefinitionOffset = 16;
inline constexpr std::size_t kBandPlanHeaderBytes = kGlobalDefinitionOffset + kBandDefinitionBytes;
// In each group of `band_groups`.
inline constexpr std::size_t kGroupNameOffset = 8;
inline constexpr std::size_t kGroupNameBytes = 8;
inline constexpr std::size_t kGroupDefinitionOffset = 16;
inline constexpr std::uint32_t kBandGroupEnabled = 0x5A5A9876;

struct FactoryBandEnvelope {
  int index = 0;
  std::uint64_t startHz = 0;
  std::uint64_t endHz = 0;
  // The transmit flag that replaces an invalid stored one.
  std::uint8_t txFlag = 0;

  static constexpr auto fields() {
    return std::tuple{field("index", &FactoryBandEnvelope::index), field("startHz", &FactoryBandEnvelope::startHz),
                      field("endHz", &FactoryBandEnvelope::endHz)};
  }
};

std::span<const FactoryBandEnvelope> factoryBandEnvelopes();

struct Band {
  int index = 0;
  bool rxEnabled = false;
  bool txEnabled = false;
  std::uint64_t rxStartHz = 0;
  std::uint64_t rxEndHz = 0;
  std::uint64_t txStartHz = 0;
  std::uint64_t txEndHz = 0;
  std::uint8_t rxFlagRaw = 0;
  std::uint8_t txFlagRaw = 0;
  bool operator==(const Band&) const = default;

  static constexpr auto fields() {
    return std::tuple{field("index", &Band::index),         field("rxEnabled", &Band::rxEnabled),
                      field("txEnabled", &Band::txEnabled), field("rxStartHz", &Band::rxStartHz),
                      field("rxEndHz", &Band::rxEndHz),     field("txStartHz", &Band::txStartHz),
                      field("txEndHz", &Band::txEndHz),     field("rxFlagRaw", &Band::rxFlagRaw),
                      field("txFlagRaw", &Band::txFlagRaw)};
  }
};

// The seven bands of a definition, band 0 first.
using BandRows = std::array<Band, kBandCount>;

// A definition as the page receives it: {"bands": [...]}.
struct BandDefinition {
  BandRows bands;
  static constexpr auto fields() { return std::tuple{field("bands", &BandDefinition::bands)}; }
};

struct BandGroup {
  int index = 0;
  int selection = 0;
  bool enabled = false;
  bool selectable = false;
  std::string name;
  std::uint32_t flag = 0;
  BandDefinition definition;

  static constexpr auto fields() {
    return std::tuple{field("index", &BandGroup::index),     field("selection", &BandGroup::selection),
                      field("enabled", &BandGroup::enabled), field("selectable", &BandGroup::selectable),
                      field("name", &BandGroup::name),       field("flag", &BandGroup::flag),
                      field("definition", &BandGroup::definition)};
  }
};

struct BandPlan {
  bool customEnabled = false;
  std::uint8_t modeRaw = 0;
  std::uint8_t requestedGroup = 0;
  std::uint8_t selectedGroup = 0;
  std::optional<int> groupIndex;
  int availableGroupCount = 0;
  BandDefinition global;
  std::vector<BandGroup> groups;
  BandRows active;
  std::string source;  // "factory", "vfo" (the global definition) or "group"
  std::vector<std::string> warnings;

  static constexpr auto fields() {
    return std::tuple{field("customEnabled", &BandPlan::customEnabled),
                      field("modeRaw", &BandPlan::modeRaw),
                      field("requestedGroup", &BandPlan::requestedGroup),
                      field("selectedGroup", &BandPlan::selectedGroup),
                      field("groupIndex", &BandPlan::groupIndex, kOmitEmpty),
                      field("availableGroupCount", &BandPlan::availableGroupCount),
                      field("global", &BandPlan::global),
                      field("groups", &BandPlan::groups),
                      field("active", &BandPlan::active),
                      field("source", &BandPlan::source),
                      field("warnings", &BandPlan::warnings)};
  }
};

struct BandRowEdit {
  std::optional<bool> rxEnabled = std::nullopt;
  std::optional<bool> txEnabled = std::nullopt;
  std::optional<std::uint64_t> rxStartHz = std::nullopt;
  std::optional<std::uint64_t> rxEndHz = std::nullopt;
  std::optional<std::uint64_t> txStartHz = std::nullopt;
  std::optional<std::uint64_t> txEndHz = std::nullopt;

  static constexpr auto fields() {
    return std::tuple{field("rxEnabled", &BandRowEdit::rxEnabled), field("txEnabled", &BandRowEdit::txEnabled),
                      field("rxStartHz", &BandRowEdit::rxStartHz), field("rxEndHz", &BandRowEdit::rxEndHz),
                      field("txStartHz", &BandRowEdit::txStartHz), field("txEndHz", &BandRowEdit::txEndHz)};
  }
};

struct NormalizedBands {
  BandRows bands;
  std::vector<std::size_t> corrected;  // byte offsets the correction changed, ascending
};

Result<BandRows> DecodeBandDefinition(std::span<const std::uint8_t> block);

// The bands as the firmware corrects them. Both forms repair invalid flags, erased or
// zero frequencies and inverted pairs; the strict one also pulls every frequency into
// the band's factory envelope.
Result<NormalizedBands> normalizeBandDefinition(std::span<const std::uint8_t> block, bool strict);

Result<BandPlan> ReadBandPlan(std::span<const std::uint8_t> hidden, std::span<const std::uint8_t> groups);

// The block with one band row changed (not normalized).
Result<Bytes> PatchBandDefinitionRow(std::span<const std::uint8_t> block, int band, const BandRowEdit& edit);

// `band_groups` with one group's name and switch changed; groups stay a gap-free prefix.
Result<Bytes> PatchBandGroup(std::span<const std::uint8_t> groups, int index, std::string_view name, bool enabled);

// `hidden` with the custom-plan flag and the selection changed where given.
Result<Bytes> PatchBandSelection(std::span<const std::uint8_t> hidden, std::optional<bool> customEnabled,
                                 std::optional<std::int64_t> selection, std::span<const std::uint8_t> groups);

// The selection must be the global definition (0) or a group of the enabled prefix.
Result<void> validateBandSelection(std::int64_t selection, std::span<const std::uint8_t> groups);

}  // namespace cps
