/*
 * Keeps the wording, file patterns and size limits of the file dialogs in one place. A command
 * passes one of the dialog constants to App::inputFile or App::outputFile, which hands its parts
 * to the file host or the window. The filters come first because the dialogs copy them while they
 * are initialized, so a filter has to stay above the dialogs that use it.
 */
#pragma once

#include <cstddef>
#include <string>

#include "ui/core/shell.hpp"

// The file dialogs of the commands: titles, their single filter and read limits.
namespace ui {

// An open dialog and the largest file it may return.
struct OpenFileUse {
  // Also starts the journal line when a file host fails: inputFile logs the title, a colon and the
  // error.
  std::string title;
  FileFilter filter;
  // In bytes; inputFile passes it on to whichever reader it uses.
  std::size_t limit = 0;
};

// There is no limit here, since the command supplies the bytes.
struct SaveFileUse {
  std::string title;
  FileFilter filter;
};

// Patterns are separated by semicolons. Where matching is case-sensitive, a file is listed only if
// its spelling of the extension is among them.
inline const FileFilter kBackupFilter{"Talvex CPS 备份 (*.json)", "*.json;*.JSON"};
inline const FileFilter kFirmwareFilter{"CPS 升级程序 (*.bin)", "*.bin;*.BIN"};
// Shared by the open dialog and the resource window export, so a change here shows in both.
inline const FileFilter kResourceFilter{"原厂资源 (*.ZK)", "*.ZK;*.zk;*.bin;*.BIN"};
inline const FileFilter kPictureFilter{"单色位图 (*.bmp)", "*.bmp;*.BMP"};
inline const FileFilter kAnyPictureFilter{"图片 (*.png;*.jpg;*.bmp)", "*.png;*.PNG;*.jpg;*.JPG;*.jpeg;*.JPEG;*.bmp;*.BMP"};
inline const FileFilter kChannelCsvFilter{"官方 CPS 信道表 (*.csv)", "*.csv;*.CSV"};
inline const FileFilter kCommonChannelCsvFilter{"通用多机型信道表 (*.csv)", "*.csv;*.CSV"};
// An import takes either layout and tells them apart by the header.
inline const FileFilter kAnyChannelCsvFilter{"官方 CPS 0.56 或通用多机型信道表 (*.csv)", "*.csv;*.CSV"};
inline const FileFilter kDatFilter{"官方 CPS 0.56 配置 (*.dat)", "*.dat;*.DAT"};
inline const FileFilter kRepairBackupFilter{"Talvex 资源修复备份 (*.json)", "*.json"};
inline const FileFilter kCalibrationFilter{"Talvex 校准文件 (*.bin)", "*.bin;*.BIN"};

inline const OpenFileUse kChooseBackupDialog{"选择 Talvex CPS 备份", kBackupFilter, 16777216};
inline const OpenFileUse kChooseFirmwareDialog{"选择官方 CPS 升级程序", kFirmwareFilter, 2097152};
// 384 × 1024 bytes, that is 384 KiB.
inline const OpenFileUse kChooseResourceDialog{"选择原厂 .ZK 资源文件", kResourceFilter, 393216};
inline const OpenFileUse kChoosePictureDialog{"选择 128×64 单色 BMP（会拉伸）", kPictureFilter, 33554432};
inline const OpenFileUse kChooseAnyPictureDialog{"选择开机图图片（PNG、JPEG 或 BMP）", kAnyPictureFilter, 33554432};
inline const OpenFileUse kImportChannelCsvDialog{"选择信道 CSV（官方 CPS 0.56 或通用多机型）", kAnyChannelCsvFilter,
                                                 8388608};
// 860 × 1024 bytes, that is 860 KiB.
inline const OpenFileUse kOpenDatDialog{"选择 Talvex 官方 CPS 0.56 DAT", kDatFilter, 880640};
inline const OpenFileUse kChooseRepairBackupDialog{"选择资源修复前的备份", kRepairBackupFilter, 786432};

inline const SaveFileUse kSaveBackupDialog{"保存电台备份", kBackupFilter};
inline const SaveFileUse kSaveCalibrationDialog{"保存电台校准文件", kCalibrationFilter};
inline const SaveFileUse kExportResourceWindowDialog{"导出电台资源窗口", kResourceFilter};
inline const SaveFileUse kExportChannelCsvDialog{"导出官方 CPS 0.56 信道 CSV", kChannelCsvFilter};
inline const SaveFileUse kExportDatDialog{"导出 Talvex 手台 DAT", kDatFilter};
inline const SaveFileUse kSaveRepairBackupDialog{"保存资源修复前备份", kRepairBackupFilter};

}  // namespace ui
