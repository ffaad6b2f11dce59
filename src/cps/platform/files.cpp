/*
 * Sends whole-file saves through replaceWhole with differing permissions and error wording. The
 * private and resource variants go through writeOutputFile, which adds the path to an error, while
 * saveBackupFile returns the error of replaceWhole unchanged.
 */
#include "cps/platform/files.hpp"

#include "cps/core/format.hpp"
#include "cps/platform/file_replace.hpp"

namespace cps {

Result<void> writeOutputFile(const std::string& path, std::span<const std::uint8_t> bytes, std::uint32_t permission) {
  // Refused before replaceWhole runs, so no temporary file is made for a target without a name.
  if (path.empty()) return fail(Error::plain("保存路径为空"));
  static constexpr SaveWords kWords{".talvex-save-", "创建临时文件", "写入数据", "替换"};
  if (auto written = replaceWhole(path, bytes, permission, kWords); !written) {
    return fail(errorf("写入 %s：%w", path, written.error()));
  }
  return {};
}

Result<void> writePrivateFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  return writeOutputFile(path, bytes, 0600);
}

Result<void> writeResourceFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  return writeOutputFile(path, bytes, 0644);
}

Result<void> saveBackupFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  static constexpr SaveWords kWords{".talvex-backup-", "创建备份临时文件", "保存备份数据", "保存备份"};
  return replaceWhole(path, bytes, 0600, kWords);
}

}  // namespace cps
