/*
 * Interprets the stored band definitions and groups, works out which definition is in force, and
 * makes checked edits to them. Reading goes through normalizeBandDefinition, which repairs a copy:
 * loosely, to what can be stored, for display, or strictly, to the factory envelopes, for the
 * definition in force. ReadBandPlan combines the mode byte, the selection byte and the groups into
 * one plan with warnings. Groups count as selectable only up to the first disabled one, and both
 * reading and patching rest on that rule. The patch functions return new bytes and leave their
 * input alone.
 */
#include "cps/config/band_plan.hpp"

#include <algorithm>

#include "cps/core/format.hpp"
#include "cps/text/text_field.hpp"

namespace cps {
namespace {

constexpr std::uint64_t kMinStorableHz = 10;
// Frequencies are stored as 32-bit counts of 10 Hz, and this limit is the count 0xFFFFFFFE. An
// erased entry, 0xFFFFFFFF, therefore falls just outside the range, as zero does below the
// minimum.
constexpr std::uint64_t kMaxStorableHz = 42'949'672'940;

// The row position is the band index used throughout. The stretch between 76 MHz and 108 MHz
// belongs to no band.
constexpr FactoryBandEnvelope kEnvelopes[kBandCount] = {
    {0, 25'000'000, 76'000'000, 1},     {1, 108'000'000, 135'999'900, 0}, {2, 136'000'000, 173'999'900, 1},
    {3, 174'000'000, 349'999'900, 0},   {4, 350'000'000, 399'999'900, 0}, {5, 400'000'000, 469'999'900, 1},
    {6, 470'000'000, 580'000'000, 0},
};

// Offsets of the flag bytes and of the four frequency columns (eight 32-bit entries each).
constexpr std::size_t kRxFlags = 0;
// Each flag array has room for eight bytes but only seven bands are used, so the eighth flag and
// the eighth entry of each column are never normalized or patched.
constexpr std::size_t kTxFlags = 8;

// Describes one column so that the same loop can read, repair or patch all four. `start` picks
// which envelope bound replaces a bad value, and `member` says which Band field receives the
// decoded one.
struct FrequencyColumn {
  std::size_t offset;
  bool start;
  std::string_view name;
  std::uint64_t Band::*member;
};

constexpr FrequencyColumn kRxStart{16, true, "接收起点", &Band::rxStartHz};
constexpr FrequencyColumn kRxEnd{48, false, "接收终点", &Band::rxEndHz};
constexpr FrequencyColumn kTxStart{80, true, "发射起点", &Band::txStartHz};
constexpr FrequencyColumn kTxEnd{112, false, "发射终点", &Band::txEndHz};
// PatchBandDefinitionRow pairs its list of given values with this array by position, so the two
// orders must stay the same.
constexpr FrequencyColumn kColumns[] = {kRxStart, kRxEnd, kTxStart, kTxEnd};

// The band with the fall-back in the middle of the table: the firmware forces it on
// when a plan receives nowhere.
constexpr int kForcedReceiveBand = 5;

// The transmit start of band 2 is at 80 + 4 × 2 = 88.
std::size_t entryOf(const FrequencyColumn& column, int band) { return column.offset + 4 * static_cast<std::size_t>(band); }

Error definitionLength() { return errorf("频段定义长度应为 %d B", kBandDefinitionBytes); }

std::uint64_t envelopeBound(const FactoryBandEnvelope& envelope, const FrequencyColumn& column) {
  return column.start ? envelope.startHz : envelope.endHz;
}

// Stores units of 10 Hz: 136,000,000 Hz is written as 13,600,000. A remainder below 10 Hz would be
// cut off, which is why checkFrequency refuses one first.
void setHz(LeView view, std::size_t at, std::uint64_t hz) { view.setU32(at, static_cast<std::uint32_t>(hz / 10)); }

// An inverted or empty pair takes the whole envelope.
void repairPair(LeView view, int band, const FrequencyColumn& start, const FrequencyColumn& end) {
  // Equal bounds count as an empty pair. Both ends are replaced together, even if just one of them
  // was wrong.
  if (view.u32(entryOf(end, band)) > view.u32(entryOf(start, band))) return;
  setHz(view, entryOf(start, band), kEnvelopes[band].startHz);
  setHz(view, entryOf(end, band), kEnvelopes[band].endHz);
}

// Flags of 2 and above are invalid: receive becomes on, transmit takes the band's factory setting.
// The pairs must be repaired after the single bounds, because replacing one bound can invert its
// pair. In loose mode, band 5 with receive start 0 and end 150 MHz first gets start 400 MHz, then,
// being inverted, the whole envelope up to 469.9999 MHz.
void normalizeBand(LeView view, int band, bool strict) {
  const FactoryBandEnvelope& envelope = kEnvelopes[band];
  if (view.u8(kRxFlags + band) >= 2) view.setU8(kRxFlags + band, 1);
  if (view.u8(kTxFlags + band) >= 2) view.setU8(kTxFlags + band, envelope.txFlag);
  const std::uint64_t low = strict ? envelope.startHz : kMinStorableHz;
  const std::uint64_t high = strict ? envelope.endHz : kMaxStorableHz;
  for (const FrequencyColumn& column : kColumns) {
    const std::uint64_t hz = std::uint64_t{view.u32(entryOf(column, band))} * 10;
    if (hz < low || hz > high) setHz(view, entryOf(column, band), envelopeBound(envelope, column));
  }
  repairPair(view, band, kRxStart, kRxEnd);
  repairPair(view, band, kTxStart, kTxEnd);
}

BandRows decodeBands(ConstLeView view) {
  BandRows bands;
  for (int i = 0; i < kBandCount; ++i) {
    Band& band = bands[i];
    band.index = i;
    band.rxFlagRaw = view.u8(kRxFlags + i);
    band.txFlagRaw = view.u8(kTxFlags + i);
    // Only the value 1 means enabled. In a block that was not normalized, a flag of 0xFF thus
    // decodes as disabled, with the raw value kept beside it.
    band.rxEnabled = band.rxFlagRaw == 1;
    band.txEnabled = band.txFlagRaw == 1;
    // Widened to 64 bits before multiplying, since large counts times 10 do not fit in 32 bits.
    for (const FrequencyColumn& column : kColumns) band.*column.member = std::uint64_t{view.u32(entryOf(column, i))} * 10;
  }
  return bands;
}

std::span<const std::uint8_t> groupBytes(std::span<const std::uint8_t> groups, int index) {
  return groups.subspan(static_cast<std::size_t>(index) * kBandGroupBytes, kBandGroupBytes);
}

bool groupEnabled(std::span<const std::uint8_t> groups, int index) {
  return ConstLeView(groupBytes(groups, index)).u32(0) == kBandGroupEnabled;
}

// How many groups, counted from the first, are enabled without a gap.
int enabledPrefix(std::span<const std::uint8_t> groups) {
  // Flags on, on, off, on give 2: the fourth group is enabled but lies beyond the gap.
  int count = 0;
  while (count < kBandGroupCount && groupEnabled(groups, count)) ++count;
  return count;
}

Error groupsLength() { return errorf("频段组区域长度应为 %d B", kBandGroupsRegionBytes); }

// Every band receiving on its factory envelope, transmitting where the global
// definition says.
BandRows factoryBands(const BandRows& global) {
  BandRows bands;
  for (int i = 0; i < kBandCount; ++i) {
    const FactoryBandEnvelope& envelope = kEnvelopes[i];
    // The two raw flags at the end are zero, because these rows are made up here and not read from
    // stored bytes.
    bands[i] = Band{i, true, global[i].txEnabled, envelope.startHz, envelope.endHz, envelope.startHz, envelope.endHz, 0, 0};
  }
  return bands;
}

Result<BandRows> looseBands(std::span<const std::uint8_t> block) {
  CPS_ASSIGN_OR_RETURN(auto&& normalized, normalizeBandDefinition(block, false));
  return normalized.bands;
}

// The definition in force under a custom plan, with its warnings.
Result<BandRows> customBands(std::span<const std::uint8_t> block, std::vector<std::string>& warnings) {
  CPS_ASSIGN_OR_RETURN(auto&& strict, normalizeBandDefinition(block, true));
  CPS_ASSIGN_OR_RETURN(auto&& loose, looseBands(block));
  BandRows bands = strict.bands;
  // Both passes repair flags alike, so a difference can only come from a frequency. The comparison
  // has to come before the forced receive band below, which would otherwise set off this warning
  // too.
  if (bands != loose) {
    warnings.emplace_back("原厂固件会校正超出运行范围的边界。当前使用显示校正值，全局方案和自定义组显示保存值。");
  }
  if (std::ranges::none_of(bands, &Band::rxEnabled)) {
    // The index counts from 0 and the warning from 1, hence band 6 in the text. Only rxEnabled
    // changes; rxFlagRaw still shows the stored value.
    bands[kForcedReceiveBand].rxEnabled = true;
    warnings.emplace_back("所选方案全部关闭接收，固件会在 RAM 中强制启用频段 6");
  }
  return bands;
}

Result<std::vector<BandGroup>> readGroups(std::span<const std::uint8_t> groups) {
  std::vector<BandGroup> out;
  const int prefix = enabledPrefix(groups);
  for (int k = 0; k < kBandGroupCount; ++k) {
    const auto bytes = groupBytes(groups, k);
    auto definition = looseBands(bytes.subspan(kGroupDefinitionOffset, kBandDefinitionBytes));
    if (!definition) return fail(definition.error());
    BandGroup group;
    group.index = k;
    // Selection 0 stands for the global definition, so groups are selected from 1.
    group.selection = k + 1;
    group.flag = ConstLeView(bytes).u32(0);
    group.enabled = group.flag == kBandGroupEnabled;
    // An enabled group behind a gap has `enabled` true and `selectable` false.
    group.selectable = k < prefix;
    group.name = DecodeVisibleText(bytes.subspan(kGroupNameOffset, kGroupNameBytes), "gb2312");
    group.definition = BandDefinition{*definition};
    out.push_back(std::move(group));
  }
  return out;
}

Result<void> checkFrequency(const std::optional<std::uint64_t>& hz, const FrequencyColumn& column) {
  if (!hz) return {};
  // Zero is a multiple of 10 and is caught by the minimum instead. An absent value has already
  // passed, as it means the stored one is kept.
  if (*hz % 10 != 0 || *hz < kMinStorableHz || *hz > kMaxStorableHz) {
    return fail(errorf("%s应为可保存的正频率，精度为 10 Hz", column.name));
  }
  return {};
}

bool differs(const std::optional<std::uint64_t>& given, std::uint64_t normalized) {
  return given && *given != normalized;
}

}  // namespace

std::span<const FactoryBandEnvelope> factoryBandEnvelopes() { return kEnvelopes; }

Result<BandRows> DecodeBandDefinition(std::span<const std::uint8_t> block) {
  if (block.size() != kBandDefinitionBytes) return fail(definitionLength());
  return decodeBands(ConstLeView(block));
}

Result<NormalizedBands> normalizeBandDefinition(std::span<const std::uint8_t> block, bool strict) {
  if (block.size() != kBandDefinitionBytes) return fail(definitionLength());
  Bytes copy(block.begin(), block.end());
  for (int band = 0; band < kBandCount; ++band) normalizeBand(LeView(copy), band, strict);
  NormalizedBands out{decodeBands(ConstLeView(copy)), {}};
  // Lists byte offsets, not entries: one replaced frequency can add up to four of them, or fewer
  // when some of its bytes happen to match.
  for (std::size_t at = 0; at < copy.size(); ++at) {
    if (copy[at] != block[at]) out.corrected.push_back(at);
  }
  return out;
}

Result<BandPlan> ReadBandPlan(std::span<const std::uint8_t> hidden, std::span<const std::uint8_t> groups) {
  if (hidden.size() < kBandPlanHeaderBytes) return fail(Error::plain("隐藏参数区域不足以容纳频段计划头"));
  if (groups.size() != kBandGroupsRegionBytes) return fail(groupsLength());
  const auto globalBlock = hidden.subspan(kGlobalDefinitionOffset, kBandDefinitionBytes);
  auto global = looseBands(globalBlock);
  if (!global) return fail(global.error());
  CPS_ASSIGN_OR_RETURN(auto&& groupList, readGroups(groups));

  BandPlan plan;
  plan.global = BandDefinition{*global};
  plan.groups = std::move(groupList);
  plan.availableGroupCount = enabledPrefix(groups);
  plan.modeRaw = hidden[kBandModeByte];
  plan.requestedGroup = hidden[kBandSelectionByte];
  plan.customEnabled = plan.modeRaw == 1;
  // With two groups available, a request for 3 falls back to 0, the global definition, and the
  // difference raises the warning below.
  plan.selectedGroup = plan.requestedGroup > plan.availableGroupCount ? 0 : plan.requestedGroup;
  if (plan.modeRaw > 1) plan.warnings.emplace_back("自定义频段模式字节大于 1，固件会按原厂模式处理");
  if (plan.requestedGroup != plan.selectedGroup) {
    plan.warnings.emplace_back("所选频段组不在连续启用前缀内，固件回退到全局定义");
  }
  auto inForce = globalBlock;
  if (plan.selectedGroup > 0) {
    plan.groupIndex = plan.selectedGroup - 1;
    inForce = groupBytes(groups, *plan.groupIndex).subspan(kGroupDefinitionOffset, kBandDefinitionBytes);
  }
  // Factory mode ignores the selected definition, though selectedGroup and groupIndex are still
  // reported. From the stored data it takes only the global transmit flags.
  if (!plan.customEnabled) {
    plan.source = "factory";
    plan.active = factoryBands(plan.global.bands);
    return plan;
  }
  plan.source = plan.selectedGroup > 0 ? "group" : "vfo";
  auto active = customBands(inForce, plan.warnings);
  if (!active) return fail(active.error());
  plan.active = *active;
  return plan;
}

Result<Bytes> PatchBandDefinitionRow(std::span<const std::uint8_t> block, int band, const BandRowEdit& edit) {
  if (block.size() != kBandDefinitionBytes) return fail(definitionLength());
  if (band < 0 || band >= kBandCount) return fail(Error::plain("频段索引必须在 0..6"));
  Bytes copy(block.begin(), block.end());
  LeView view(copy);
  if (edit.rxEnabled) view.setU8(kRxFlags + band, *edit.rxEnabled ? 1 : 0);
  if (edit.txEnabled) view.setU8(kTxFlags + band, *edit.txEnabled ? 1 : 0);
  const std::optional<std::uint64_t> given[] = {edit.rxStartHz, edit.rxEndHz, edit.txStartHz, edit.txEndHz};
  for (std::size_t c = 0; c < std::size(kColumns); ++c) {
    CPS_TRY(checkFrequency(given[c], kColumns[c]));
    if (given[c]) setHz(view, entryOf(kColumns[c], band), *given[c]);
  }
  // Normalizing serves as the test here, and its result is not returned. The given values are
  // already within the loose range, so one that comes out changed belonged to an empty or inverted
  // pair. In band 2, a new receive start of 150 MHz against a stored end of 140 MHz comes back as
  // 136 MHz and is refused.
  auto normalized = looseBands(copy);
  if (!normalized) return fail(normalized.error());
  const Band& row = (*normalized)[band];
  if (differs(edit.rxStartHz, row.rxStartHz) || differs(edit.rxEndHz, row.rxEndHz)) {
    return fail(Error::plain("接收起点必须小于终点"));
  }
  if (differs(edit.txStartHz, row.txStartHz) || differs(edit.txEndHz, row.txEndHz)) {
    return fail(Error::plain("发射起点必须小于终点"));
  }
  // Checked only when this edit turns receive off, so a definition that already receives nowhere
  // can still take other edits.
  if (edit.rxEnabled == false && std::ranges::none_of(*normalized, &Band::rxEnabled)) {
    return fail(Error::plain("至少保留一个接收频段。全部关闭会被固件强制打开频段 6"));
  }
  // The copy goes back without normalization, so that odd values in other rows stay as they were
  // stored.
  return copy;
}

Result<Bytes> PatchBandGroup(std::span<const std::uint8_t> groups, int index, std::string_view name, bool enabled) {
  if (groups.size() != kBandGroupsRegionBytes) return fail(groupsLength());
  if (index < 0 || index >= kBandGroupCount) return fail(Error::plain("频段组索引必须在 0..7"));
  auto encoded = EncodeVisibleText(name, static_cast<int>(kGroupNameBytes), "gb2312");
  if (!encoded) return fail(errorf("频段组名称：%w", encoded.error()));
  // With groups 0 and 1 enabled the prefix is 2, so group 2 may be enabled next but group 3 may
  // not.
  if (enabled && enabledPrefix(groups) < index) return fail(Error::plain("启用频段组前必须先启用前面的连续组"));
  if (!enabled) {
    for (int later = index + 1; later < kBandGroupCount; ++later) {
      if (groupEnabled(groups, later)) return fail(Error::plain("请先禁用后面的频段组，避免形成不可达空洞"));
    }
  }
  Bytes copy(groups.begin(), groups.end());
  LeView group = LeView(copy).sub(static_cast<std::size_t>(index) * kBandGroupBytes, kBandGroupBytes);
  // Only the flag and the name are written; the group's band definition stays, so disabling a
  // group does not lose it.
  group.setU32(0, enabled ? kBandGroupEnabled : 0);
  std::ranges::copy(*encoded, group.bytes().begin() + kGroupNameOffset);
  return copy;
}

// Each optional left empty keeps its byte, and with both empty the result is a plain copy.
// `groups` is only read, to judge the selection, but must have its full length even when no
// selection is given.
Result<Bytes> PatchBandSelection(std::span<const std::uint8_t> hidden, std::optional<bool> customEnabled,
                                 std::optional<std::int64_t> selection, std::span<const std::uint8_t> groups) {
  if (hidden.size() < kGlobalDefinitionOffset || groups.size() != kBandGroupsRegionBytes) {
    return fail(Error::plain("频段选择输入区域长度不足"));
  }
  Bytes copy(hidden.begin(), hidden.end());
  if (customEnabled) copy[kBandModeByte] = *customEnabled ? 1 : 0;
  if (selection) {
    // Must come before the narrowing to one byte, which would turn 256 into the valid selection 0.
    CPS_TRY(validateBandSelection(*selection, groups));
    copy[kBandSelectionByte] = static_cast<std::uint8_t>(*selection);
  }
  return copy;
}

// Zero passes whatever the groups hold, since the global definition can always be chosen; with
// group 0 disabled it is the only choice.
Result<void> validateBandSelection(std::int64_t selection, std::span<const std::uint8_t> groups) {
  if (groups.size() != kBandGroupsRegionBytes) return fail(Error::plain("频段方案数据长度不符"));
  const int prefix = enabledPrefix(groups);
  if (selection < 0 || selection > prefix) return fail(errorf("所选频段组必须在 0..%d 的连续启用前缀内", prefix));
  return {};
}

}  // namespace cps
