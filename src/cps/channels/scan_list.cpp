/*
 * Converts between a scan list record and ScanList. Decoding keeps the raw slot values beside the
 * filtered members, so unusual values stay visible. Patching checks its arguments before copying
 * the record, then overwrites the name, both priorities and all member slots. The index does not
 * pick a record here: the caller passes that record's bytes, and the index is only range-checked
 * and, when decoding, reported.
 */
#include "cps/channels/scan_list.hpp"

#include <set>

#include "cps/core/format.hpp"
#include "cps/text/text_field.hpp"

namespace cps {
namespace {

constexpr std::size_t kScanNameOffset = 0;
constexpr int kScanNameBytes = 10;
constexpr std::size_t kScanPriorityOffsets[] = {16, 18};
constexpr std::size_t kScanMembersOffset = 24;
constexpr std::uint16_t kScanUnusedSlot = 0xFFFF;
constexpr std::string_view kScanNameEncoding = "gb2312";

Result<void> scanCheckIndex(std::int64_t index) {
  if (index < 0 || index >= kScanListCount) return fail(errorf("扫描列表索引必须在 0..%d", kScanListCount - 1));
  return {};
}

Result<void> scanCheckLength(std::span<const std::uint8_t> record) {
  if (record.size() != kScanListRecordBytes) return fail(errorf("扫描列表记录长度应为 %d B", kScanListRecordBytes));
  return {};
}

bool scanIsChannelIndex(std::int64_t value) { return value >= 0 && value <= kHighestChannelIndex; }

// The two special values, 23130 and 65535, lie above the highest channel index, so they cannot be
// taken for channels. The comparison is made in 64 bits, so -1 is refused and does not wrap to
// 0xFFFF.
bool scanIsPriority(std::int64_t value) {
  return scanIsChannelIndex(value) || value == kCurrentChannelPriority || value == kNoPriority;
}

Result<void> scanCheckMembers(std::span<const std::int64_t> members) {
  std::set<std::int64_t> seen;
  for (std::int64_t member : members) {
    if (!scanIsChannelIndex(member)) return fail(errorf("扫描列表成员 %d 超出 0..%d", member, kHighestChannelIndex));
    // insert reports false for a value already in the set. The message counts channels from 1, so
    // a repeated member 0 is named CH001.
    if (!seen.insert(member).second) return fail(errorf("扫描列表成员 CH%03d 重复", member + 1));
  }
  return {};
}

Result<void> scanCheckPriorities(std::span<const std::int64_t> priorities) {
  for (std::int64_t priority : priorities) {
    if (!scanIsPriority(priority)) return fail(errorf("优先信道 %d 超出 0..%d 或特殊哨兵", priority, kHighestChannelIndex));
  }
  return {};
}

// The last slot, 47, starts at 24 + 94 = 118 and ends before 120, inside the 128-byte record.
std::size_t scanSlotOffset(std::size_t slot) { return kScanMembersOffset + slot * 2; }

}  // namespace

Result<ScanList> DecodeScanList(std::int64_t index, std::span<const std::uint8_t> bytes) {
  CPS_TRY(scanCheckIndex(index));
  CPS_TRY(scanCheckLength(bytes));
  ConstLeView record(bytes);
  ScanList list;
  list.Index = index;
  list.Name = DecodeVisibleText(bytes.subspan(kScanNameOffset, kScanNameBytes), kScanNameEncoding);
  for (std::size_t offset : kScanPriorityOffsets) list.Priorities.push_back(record.u16(offset));
  for (std::size_t slot = 0; slot < kScanListMemberSlots; ++slot) {
    const std::int64_t value = record.u16(scanSlotOffset(slot));
    list.MemberSlots.push_back(value);
    // Slots 4, 0xFFFF, 7 give members 4 and 7. Writing those members back closes the gap, since
    // PatchScanList fills slots from the front.
    if (scanIsChannelIndex(value)) list.Members.push_back(value);
  }
  return list;
}

Result<Bytes> PatchScanList(std::span<const std::uint8_t> bytes, std::int64_t index, std::string_view name,
                            std::span<const std::int64_t> priorities, std::span<const std::int64_t> members) {
  CPS_TRY(scanCheckLength(bytes));
  CPS_TRY(scanCheckIndex(index));
  // The write loop below reads one priority for each offset, so a shorter span would be read past
  // its end.
  if (priorities.size() != std::size(kScanPriorityOffsets)) return fail(Error::plain("扫描列表必须提供两个优先信道值"));
  if (members.size() > kScanListMemberSlots) return fail(errorf("扫描列表最多 %d 个成员", kScanListMemberSlots));
  auto encodedName = EncodeVisibleText(name, kScanNameBytes, kScanNameEncoding);
  if (!encodedName) return fail(errorf("扫描列表名称：%w", encodedName.error()));
  CPS_TRY(scanCheckMembers(members));
  CPS_TRY(scanCheckPriorities(priorities));

  Bytes result(bytes.begin(), bytes.end());
  LeView record(result);
  std::ranges::copy(*encodedName, result.begin() + kScanNameOffset);
  for (std::size_t i = 0; i < std::size(kScanPriorityOffsets); ++i) {
    record.setU16(kScanPriorityOffsets[i], static_cast<std::uint16_t>(priorities[i]));
  }
  // Runs over every slot, not just the given members, so that a shorter list leaves no old members
  // behind it.
  for (std::size_t slot = 0; slot < kScanListMemberSlots; ++slot) {
    record.setU16(scanSlotOffset(slot), slot < members.size() ? static_cast<std::uint16_t>(members[slot]) : kScanUnusedSlot);
  }
  return result;
}

}  // namespace cps
