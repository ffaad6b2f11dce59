#include "ui/config/broadcast.hpp"
#include "ui/config/calibration.hpp"
#include "ui/config/commands.hpp"
#include "ui/config/config.hpp"
#include "ui/core/handler.hpp"

namespace ui {

std::span<const CommandRow> configCommands() {
  static const CommandRow rows[] = {
      gated("readSettings", readSettings, "读取常规设置"),
      gated("previewSettings", previewSettings, "预检常规设置"),
      gated("readBands", readBands, "读取频率计划"),
      gated("previewBandRow", previewBandRow, "预检频段定义"),
      gated("previewBandGroup", previewBandGroup, "预检频段组"),
      gated("previewBandSelection", previewBandSelection, "预检频段选择"),
      gated("readRadioBanks", readRadioBanks, "读取广播存台"),
      gated("previewRadioStation", previewRadioStation, "预检广播存台"),
      gated("previewRadioStations", previewRadioStations, "检查广播台位"),
      gated("previewRadioHeader", previewRadioHeader, "预检广播头部"),
      gated("readCalibration", readCalibration, "读取校准"),
      gated("saveCalibration", saveCalibration, "备份校准文件"),
      gated("previewCalibration", previewCalibration, "预检校准微调"),
  };
  return rows;
}

}  // namespace ui
