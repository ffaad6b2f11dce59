/*
 * Decides whether a backup is intact and complete, and answers the size and channel questions its
 * users ask. ValidateBackup checks the format, then the digest, then the regions against the
 * catalogue, then the lengths of the remaining parts, and stops at the first failure. A full
 * backup holds its contents twice, as raw window ranges and as restorable parts, and
 * validateFullWindow requires the two to agree. The small helpers at the end rely on lengths that
 * validation or restoresChannels has established.
 */
#include <algorithm>
#include <memory>
#include <optional>
#include <set>

#include "cps/channels/channel_storage.hpp"
#include "cps/core/crypto.hpp"
#include "cps/core/format.hpp"
#include "cps/maintenance/backup.hpp"
#include "cps/memory/memory_map.hpp"

namespace cps {
namespace {

// SHA-256 over the digest's byte sequence: integers as 8 bytes little-endian, texts
// as their length and their bytes.
class DigestStream {
 public:
  void integer(std::int64_t value) {
    std::array<std::uint8_t, 8> bytes{};
    // Shifting out the bytes makes the result independent of the host's byte order; 258 becomes 02
    // 01 followed by six zeros.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i));
    raw(bytes);
  }
  void text(std::string_view value) {
    // The length in front keeps neighbouring texts apart: "ab", "c" and "a", "bc" would otherwise
    // hash alike.
    integer(static_cast<std::int64_t>(value.size()));
    raw({reinterpret_cast<const std::uint8_t*>(value.data()), value.size()});
  }
  void sized(std::span<const std::uint8_t> bytes) {
    integer(static_cast<std::int64_t>(bytes.size()));
    raw(bytes);
  }
  std::string hex() {
    const Sha256Digest digest = sha256_.finish();
    return formatMessage("%x", std::span<const std::uint8_t>(digest));
  }

 private:
  void raw(std::span<const std::uint8_t> bytes) { sha256_.update(bytes); }
  Sha256Stream sha256_;
};

// The catalogue row a backup region names; older files call `band_groups` "lock_freq".
const Region* catalogueRegion(std::string_view id) { return LookupRegion(id, RegionScope::Catalogue); }

bool sameBytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) { return std::ranges::equal(a, b); }

// The bytes [address, address + size) of the raw range that wholly holds them.
std::optional<std::span<const std::uint8_t>> windowBytes(const Backup& backup, std::int64_t address,
                                                         std::int64_t size) {
  for (const BackupRange& range : backup.Window) {
    const auto length = static_cast<std::int64_t>(range.Data.size());
    // A part that runs across two ranges is not found, even if they adjoin. For a range at 1000
    // with 200 bytes, address 1100 fits with size 100 (1200 <= 1200) but not with 101.
    if (size >= 0 && address >= range.Address && address + size <= range.Address + length) {
      return range.Data.span().subspan(static_cast<std::size_t>(address - range.Address), static_cast<std::size_t>(size));
    }
  }
  return std::nullopt;
}

bool matchesWindow(const Backup& backup, std::span<const std::uint8_t> part, std::uint32_t address, std::size_t size) {
  auto expected = windowBytes(backup, address, static_cast<std::int64_t>(size));
  // Spans of different lengths compare unequal, so this also proves that `part` is exactly `size`
  // bytes long.
  return expected && sameBytes(part, *expected);
}

Result<void> checkFormat(const Backup& backup) {
  if (backup.Format == kBackupFormat) {
    // The digest takes in the window only for a full backup, so a window in this format would go
    // unchecked and is refused.
    if (!backup.Window.empty()) return fail(Error::plain("分区备份含有未受该格式校验的整窗数据"));
    return {};
  }
  if (backup.Format == kFullBackupFormat) return validateFullWindow(backup);
  return fail(errorf("备份格式 %q 不受支持", backup.Format));
}

Result<void> checkRegions(const Backup& backup) {
  std::set<std::string_view> seen;
  for (const BackupRegion& entry : backup.Regions) {
    const Region* region = catalogueRegion(entry.ID);
    // The set holds the catalogue's id, not the entry's, so an older and a current name for the
    // same region count as a duplicate.
    if (region == nullptr || !seen.insert(region->ID).second) return fail(errorf("备份包含未知或重复区域 %q", entry.ID));
    if (entry.Address != region->Address || entry.Size != region->Size || entry.Data.size() != region->Size) {
      return fail(errorf("备份区域 %s 地址、长度或数据不符", entry.ID));
    }
  }
  // Every entry is known and unique by now, so equal counts mean that no region is missing. Their
  // order in the file is free.
  if (seen.size() != RegionCatalog().size()) {
    return fail(errorf("备份缺少配置区域：需要 %d 组，实际 %d 组", RegionCatalog().size(), seen.size()));
  }
  return {};
}

Result<void> checkPartLengths(const Backup& backup) {
  const std::size_t attributes = backup.Attributes.size();
  // Each part may be absent, and is checked on its own. Attributes without records pass here;
  // restoresChannels then reports that there are no channels to restore.
  if (attributes != 0 && attributes != kLegacyBackupAttributeBytes && attributes != kBackupAttributeBytes) {
    return fail(errorf("备份信道属性长度应为 %d B（旧版）或 %d B（新版）", kLegacyBackupAttributeBytes,
                       kBackupAttributeBytes));
  }
  if (!backup.Records.empty() && backup.Records.size() != kChannelAreaBytes) {
    return fail(errorf("备份信道记录长度应为 %d B", kChannelAreaBytes));
  }
  const std::size_t resources = backup.Resources.size();
  if (resources % kMaxBlock != 0 || resources > kResourceWindowBytes) {
    return fail(errorf("备份资源长度必须为 128 B 整倍数且不超过 %d B", kResourceWindowBytes));
  }
  return {};
}

}  // namespace

// The order and encoding of the parts are part of the file format: changing either invalidates the
// digest of every existing backup.
std::string backupDigest(const Backup& backup) {
  DigestStream digest;
  if (backup.full()) {
    for (std::string_view header : {backup.Format, backup.CreatedAt, backup.Version, backup.Port, backup.Identity}) {
      digest.text(header);
    }
    for (const BackupRange& range : backup.Window) {
      digest.integer(range.Address);
      digest.sized(range.Data);
    }
  }
  for (const BackupRegion& region : backup.Regions) {
    // The id is hashed as the file spells it, so replacing an older name with the current one
    // changes the digest.
    digest.text(region.ID);
    digest.integer(region.Address);
    digest.integer(region.Size);
    digest.sized(region.Data);
  }
  // An empty part still adds its zero length, so bytes cannot pass from one part to the next
  // unnoticed.
  for (const BackupBytes* part : {&backup.Attributes, &backup.Records, &backup.Resources}) digest.sized(*part);
  return digest.hex();
}

Result<void> validateFullWindow(const Backup& backup) {
  if (backup.Window.size() != kFullWindowRanges.size()) return fail(Error::plain("完整备份缺少 CPS 数据段"));
  for (std::size_t i = 0; i < kFullWindowRanges.size(); ++i) {
    const BackupRange& range = backup.Window[i];
    // Ranges are matched by position, so they must stand in the order of kFullWindowRanges.
    if (range.Address != kFullWindowRanges[i].Start || range.Data.size() != kFullWindowRanges[i].size()) {
      return fail(Error::plain("完整备份的数据段地址或长度不符"));
    }
  }
  for (const BackupRegion& entry : backup.Regions) {
    const Region* region = catalogueRegion(entry.ID);
    if (region == nullptr || !matchesWindow(backup, entry.Data, region->Address, region->Size)) {
      return fail(errorf("整窗数据与恢复区域 %q 不一致", entry.ID));
    }
  }
  // Here the parts are not optional: all three must have their full length, and the legacy
  // attribute length is refused.
  if (!matchesWindow(backup, backup.Records, 0, kChannelAreaBytes) ||
      !matchesWindow(backup, backup.Attributes, kAttributesAddress, kBackupAttributeBytes) ||
      !matchesWindow(backup, backup.Resources, kResourceStart, kResourceWindowBytes)) {
    return fail(Error::plain("整窗数据与信道、属性或资源恢复数据不一致"));
  }
  return {};
}

Result<void> ValidateBackup(const Backup& backup) {
  // Comes first because the format decides what the digest covers.
  if (auto r = checkFormat(backup); !r) return r;
  if (backup.SHA256.empty() || backup.SHA256 != backupDigest(backup)) {
    return fail(Error::plain("备份 SHA-256 校验失败，文件可能已损坏或被修改"));
  }
  if (auto r = checkRegions(backup); !r) return r;
  return checkPartLengths(backup);
}

std::int64_t regionBlocks(const Backup& backup) {
  std::int64_t blocks = 0;
  constexpr auto block = static_cast<std::int64_t>(kMaxBlock);
  // Rounds up, so a partly filled block counts whole: 128 bytes give 1 block, 129 give 2, and 0
  // give none.
  for (const BackupRegion& region : backup.Regions) blocks += (region.Size + block - 1) / block;
  return blocks;
}

bool restoresChannels(const Backup& backup) {
  return backup.Attributes.size() >= kLegacyBackupAttributeBytes && backup.Records.size() == kChannelAreaBytes;
}

// `index` counts from 0 and is not checked; Records must have its full length. The span points
// into the backup and must not outlive its records.
std::span<const std::uint8_t> channelRecordOf(const Backup& backup, int index) {
  return backup.Records.span().subspan(static_cast<std::size_t>(index) * kChannelRecordBytes, kChannelRecordBytes);
}

}  // namespace cps
