/*
 * Plans slot changes in memory, each update carrying the attribute and record before and after.
 * currentPlan makes an unchanged update per slot, emptySlot or planSlotEdit then alters one, and
 * settle has to come last because it derives the change flags from what those two left.
 */
#include "cps/channels/csv_plan.hpp"

#include "cps/core/format.hpp"

namespace cps::csv_plan {
namespace {

constexpr std::size_t kRecordStepOffset = 14;

ChannelCSVUpdate currentSlot(std::int64_t n, std::span<const std::uint8_t> attributes,
                             std::span<const std::uint8_t> records) {
  const std::uint8_t attribute = attributes[static_cast<std::size_t>(n - 1)];
  const auto before = records.subspan(static_cast<std::size_t>(n - 1) * kChannelRecordBytes, kChannelRecordBytes);
  return ChannelCSVUpdate{.Number = n,
                          .Empty = !isUsedChannelAttribute(attribute),
                          .BeforeAttribute = attribute,
                          .AfterAttribute = attribute,
                          .BeforeRecord = Bytes(before.begin(), before.end()),
                          .AfterRecord = Bytes(before.begin(), before.end())};
}

}  // namespace

Result<ChannelCSVPlan> currentPlan(std::span<const std::uint8_t> attributes, std::span<const std::uint8_t> records) {
  if (attributes.size() < static_cast<std::size_t>(kChannelCount)) {
    return fail(errorf("当前属性表不足 %d B", kChannelCount));
  }
  // The whole area is required, which lets currentSlot take a slot's subspan without a test: slot
  // 3 begins two record lengths in.
  if (records.size() < kChannelCount * kChannelRecordBytes) {
    return fail(errorf("当前信道记录区不足 %d B", kChannelCount * kChannelRecordBytes));
  }
  ChannelCSVPlan plan;
  plan.Updates.reserve(kChannelCount);
  for (std::int64_t n = 1; n <= kChannelCount; ++n) plan.Updates.push_back(currentSlot(n, attributes, records));
  return plan;
}

// RecordChanged is not touched, so emptying a used slot shows up as an attribute change alone.
void emptySlot(ChannelCSVUpdate& u) {
  u.Empty = true;
  u.AfterAttribute = kEmptyChannelAttribute;
}

// Each failure returns before u is written, so a refused edit leaves the update as it was.
Result<void> planSlotEdit(ChannelCSVUpdate& u, std::int64_t row, const ChannelEdit& edit, const ChannelFieldMap* keys,
                          std::vector<std::string>& warnings) {
  const bool used = isUsedChannelAttribute(u.BeforeAttribute);
  const Bytes start = used ? u.BeforeRecord : Bytes(kChannelRecordBytes, 0);
  auto applied = applyChannelFields(start, used ? keys : nullptr, edit);
  if (!applied) return fail(errorf("第 %d 行（CH%03d）：%w", row, u.Number, applied.error()));
  // A whole edit also encodes its own Step, which parseDataRow sets to 0, so the old byte is
  // copied back.
  if (used && keys == nullptr) (*applied)[kRecordStepOffset] = u.BeforeRecord[kRecordStepOffset];
  auto band = LookupBand(edit.FrequencyHz);
  if (!band) return fail(errorf("第 %d 行（CH%03d）频率不在原厂七段信道频段内", row, u.Number));
  u.Empty = false;
  u.Listed = true;
  u.AfterAttribute = static_cast<std::uint8_t>(*band);
  // Compared before applied is moved away. A slot taken into use counts as changed even if its old
  // bytes happen to match.
  u.RecordChanged = !used || *applied != u.BeforeRecord;
  if (!used) warnings.push_back(formatMessage("CH%03d 将从空槽启用", u.Number));
  u.AfterRecord = std::move(*applied);
  return {};
}

void settle(ChannelCSVUpdate& u) {
  const bool used = isUsedChannelAttribute(u.BeforeAttribute);
  u.AttributeChange = (u.Empty && used) || u.AfterAttribute != u.BeforeAttribute;
  u.Changed = u.RecordChanged || u.AttributeChange;
}

}  // namespace cps::csv_plan
