#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cps/core/context.hpp"
#include "cps/core/error.hpp"
#include "cps/core/le_view.hpp"
#include "cps/core/progress.hpp"
#include "cps/session/radio.hpp"

// Backup files: the configuration regions, optionally the channel table and the
// resource window, and (full backups) the two raw ranges they are cut from.
namespace cps {

inline constexpr std::string_view kBackupFormat = "talvex-cps-backup-1";
inline constexpr std::string_view kFullBackupFormat = "talvex-cps-full-backup-1";

// The attribute table as captured (999 channel and 7 VFO bytes); older files hold
// the 999 channel bytes only.
inline constexpr std::size_t kBackupAttributeBytes = 1006;
inline constexpr std::size_t kLegacyBackupAttributeBytes = 999;
// The 128-byte blocks that reading the attribute table takes.
inline constexpr std::int64_t kAttributeBlocks = 8;

// A raw range of a full backup: [Start, End).
struct FullWindowRange {
  std::uint32_t Start;
  std::uint32_t End;
  std::size_t size() const { return End - Start; }
};
// The credential area between the two ranges and the last 4 KiB are never read.
inline constexpr std::array<FullWindowRange, 2> kFullWindowRanges{{{0x000000, 0x017000}, {0x019000, 0x1FF000}}};

// Bytes of one part of a backup: a buffer of its own, or a slice of a buffer shared
// with the other parts cut from the same range.
class BackupBytes {
 public:
  BackupBytes() = default;
  BackupBytes(Bytes bytes);

  // `length` bytes from `offset`, sharing this part's buffer.
  BackupBytes slice(std::size_t offset, std::size_t length) const;

  std::span<const std::uint8_t> span() const { return view_; }
  operator std::span<const std::uint8_t>() const { return view_; }
  std::size_t size() const { return view_.size(); }
  bool empty() const { return view_.empty(); }
  // Whether both parts view the same bytes of the same buffer.
  bool sharesWith(const BackupBytes& other) const { return view_.data() == other.view_.data(); }

 private:
  std::shared_ptr<const Bytes> owner_;
  std::span<const std::uint8_t> view_;
};

struct BackupRegion {
  std::string ID;
  std::string Name;
  std::int64_t Address = 0;
  std::int64_t Size = 0;
  BackupBytes Data;
};

struct BackupRange {
  std::int64_t Address = 0;
  BackupBytes Data;
};

// The backup file's record.
struct Backup {
  std::string Format;
  std::string CreatedAt;
  std::string Version;
  std::string Port;
  std::string Identity;
  std::string SHA256;
  std::vector<BackupRegion> Regions;
  BackupBytes Attributes;
  BackupBytes Records;
  BackupBytes Resources;
  std::vector<BackupRange> Window;

  bool full() const { return Format == kFullBackupFormat; }
};

// The digest of the backup as it stands: its data and, for a full backup, its header
// texts and raw ranges.
std::string backupDigest(const Backup& backup);

// Format, digest, regions against the catalogue and the lengths of the channel and
// resource parts; a full backup is first checked against its raw ranges.
Result<void> ValidateBackup(const Backup& backup);
// The two raw ranges are complete and every derived part equals its bytes there.
Result<void> validateFullWindow(const Backup& backup);

// Decodes a backup file and validates it. Unknown keys are ignored.
Result<Backup> ParseBackup(std::span<const std::uint8_t> text);
// The file text: indented JSON, keys in their fixed order, one final line feed.
Result<std::string> EncodeBackup(const Backup& backup);

// The local time as RFC 3339 with its offset ("Z" when the offset is zero).
std::string localTimestamp();
// `local`, the wall clock at `moment`, the same way.
std::string rfc3339Timestamp(const std::tm& local, std::time_t moment);

// Partitioned capture. Progress counts 128-byte blocks; a cancelled context stops it
// before the next block.
Result<Backup> ReadBackup(const Context& ctx, Radio& radio, bool includeChannels, bool includeResources,
                          const ProgressCallback& progress);
// Full capture of both raw ranges, `port` and `identity` recorded in its header.
Result<Backup> ReadFullBackup(const Context& ctx, Radio& radio, std::string port, std::string identity,
                              const ProgressCallback& progress);

// The 128-byte blocks of the backup's regions, the last of each possibly shorter.
std::int64_t regionBlocks(const Backup& backup);
// Whether the backup carries a channel table a restore can write: the records and at
// least the 999 channel attributes.
bool restoresChannels(const Backup& backup);
// The record of zero-based slot `index` in a backup that restoresChannels.
std::span<const std::uint8_t> channelRecordOf(const Backup& backup, int index);

}  // namespace cps
