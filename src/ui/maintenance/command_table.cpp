/*
 * Builds the fixed list of maintenance commands and hands it out as a span. A row pairs a
 * command's name with its handler, and gated rows also carry a Chinese label. Every row but
 * convertPicture is gated.
 */
#include "ui/core/handler.hpp"
#include "ui/maintenance/backups.hpp"
#include "ui/maintenance/commands.hpp"
#include "ui/maintenance/firmware.hpp"
#include "ui/maintenance/resources.hpp"

namespace ui {

std::span<const CommandRow> maintenanceCommands() {
  // Static storage matters here: the returned span only points at the rows, so an ordinary local
  // array would leave the caller with dangling memory. The first call builds the array and later
  // calls return the same rows.
  static const CommandRow rows[] = {
      gated("saveBackup", saveBackup, "保存电台备份"),
      gated("chooseBackup", chooseBackup, "载入备份"),
      gated("restoreBackup", restoreBackup, "恢复电台备份"),
      gated("compareBackup", compareBackup, "对比备份"),
      gated("chooseFirmware", chooseFirmware, "载入升级程序"),
      gated("probeBootMode", probeBootMode, "检测升级模式"),
      gated("flashFirmware", flashFirmware, "升级固件"),
      gated("chooseResource", chooseResource, "载入资源文件"),
      gated("exportResource", exportResource, "导出资源窗口"),
      gated("backupBeforeResource", backupBeforeResource, "写入资源前备份"),
      gated("writeResource", writeResource, "写入资源文件"),
      gated("previewResourceRepair", previewResourceRepair, "检查资源扇区"),
      gated("saveResourceRepairBackup", saveResourceRepairBackup, "保存资源修复前备份"),
      gated("writeResourceRepair", writeResourceRepair, "写入并校验资源扇区"),
      gated("readPicture", readPicture, "读取开机图"),
      gated("choosePicture", choosePicture, "载入开机图"),
      // Tracked, but takes no gate (see convertPicture).
      tracked("convertPicture", convertPicture),
      gated("writePicture", writePicture, "写开机图"),
  };
  return rows;
}

}  // namespace ui
