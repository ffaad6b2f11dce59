#include "cps/channels/scan_list.hpp"

#include <set>

#include "cps/core/format.hpp"
#include "cps/text/text_field.hpp"

namespace cps {
namespace {

constexpr std::size_t kNameOffset = 0;
constexpr int kNameBytes = 10;
constexpr std::size_t kPriorityOffsets[] = {16, 18};
constexpr std::size_t kMembersOffset = 24;
constexpr std::uint16_t kUnusedSlot = 0xFFFF;
constexpr std::string_view kNameEncoding = "gb2312";

Result<void> checkIndex(std::int64_t index) {
  if (index < 0 || index >= kScanListCount) return fail(errorf("扫描列表索引必须在 0..%d", kScanListCount - 1));
  return {};
}

Result<void> checkLength(std::span<const std::uint8_t> record) {
  if (record.size() != kScanListRecordBytes) return fail(errorf("扫描列表记录长度应为 %d B", kScanListRecordBytes));
  return {};
}

bool isChannelIndex(std::int64_t value) { return value >= 0 && value <= kHighestChannelIndex; }

bool isPriority(std::int64_t value) {
  return isChannelIndex(value) || value == kCurrentChannelPriority || value == kNoPriority;
}

Result<void> checkMembers(std::span<const std::int64_t> members) {
  std::set<std::int64_t> seen;
  for (std::int64_t member : members) {
    if (!isChannelIndex(member)) return fail(errorf("扫描列表成员 %d 超出 0..%d", member, kHighestChannelIndex));
    if (!seen.insert(member).second) return fail(errorf("扫描列表成员 CH%03d 重复", member + 1));
  }
  return {};
}

Result<void> checkPriorities(std::span<const std::int64_t> priorities) {
  for (std::int64_t priority : priorities) {
    if (!isPriority(priority)) return fail(errorf("优先信道 %d 超出 0..%d 或特殊哨兵", priority, kHighestChannelIndex));
  }
  return {};
}

std::size_t slotOffset(std::size_t slot) { return kMembersOffset + slot * 2; }

}  // namespace

Result<ScanList> DecodeScanList(std::int64_t index, std::span<const std::uint8_t> bytes) {
  if (auto r = checkIndex(index); !r) return fail(r.error());
  if (auto r = checkLength(bytes); !r) return fail(r.error());
  ConstLeView record(bytes);
  ScanList list;
  list.Index = index;
  list.Name = DecodeVisibleText(bytes.subspan(kNameOffset, kNameBytes), kNameEncoding);
  for (std::size_t offset : kPriorityOffsets) list.Priorities.push_back(record.u16(offset));
  for (std::size_t slot = 0; slot < kScanListMemberSlots; ++slot) {
    const std::int64_t value = record.u16(slotOffset(slot));
    list.MemberSlots.push_back(value);
    if (isChannelIndex(value)) list.Members.push_back(value);
  }
  return list;
}

Result<Bytes> PatchScanList(std::span<const std::uint8_t> bytes, std::int64_t index, std::string_view name,
                            std::span<const std::int64_t> priorities, std::span<const std::int64_t> members) {
  if (auto r = checkLength(bytes); !r) return fail(r.error());
  if (auto r = checkIndex(index); !r) return fail(r.error());
  if (priorities.size() != std::size(kPriorityOffsets)) return fail(Error::plain("扫描列表必须提供两个优先信道值"));
  if (members.size() > kScanListMemberSlots) return fail(errorf("扫描列表最多 %d 个成员", kScanListMemberSlots));
  auto encodedName = EncodeVisibleText(name, kNameBytes, kNameEncoding);
  if (!encodedName) return fail(errorf("扫描列表名称：%w", encodedName.error()));
  if (auto r = checkMembers(members); !r) return fail(r.error());
  if (auto r = checkPriorities(priorities); !r) return fail(r.error());

  Bytes result(bytes.begin(), bytes.end());
  LeView record(result);
  std::ranges::copy(*encodedName, result.begin() + kNameOffset);
  for (std::size_t i = 0; i < std::size(kPriorityOffsets); ++i) {
    record.setU16(kPriorityOffsets[i], static_cast<std::uint16_t>(priorities[i]));
  }
  for (std::size_t slot = 0; slot < kScanListMemberSlots; ++slot) {
    record.setU16(slotOffset(slot), slot < members.size() ? static_cast<std::uint16_t>(members[slot]) : kUnusedSlot);
  }
  return result;
}

}  // namespace cps
