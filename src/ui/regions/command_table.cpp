#include "ui/core/handler.hpp"
#include "ui/regions/commands.hpp"
#include "ui/regions/held_transactions.hpp"
#include "ui/regions/region_transaction.hpp"
#include "ui/regions/regions.hpp"

namespace ui {

std::span<const CommandRow> regionCommands() {
  static const CommandRow rows[] = {
      gated("readRegion", readRegion, "读取配置区域"),
      gated("previewRegionWrite", previewRegionWrite, "预检配置写入"),
      gated("previewRegionTransaction", previewRegionTransaction, "预检多区域写入"),
      gated("writeRegionTransaction", writeRegionTransaction, "写入多个配置区域"),
      gated("unlockHidden", unlockHidden, "认证隐藏功能"),
      gated("holdTransaction", holdTransaction, "保留写入预检"),
      gated("mergeHeldTransactions", mergeHeldTransactions, "合并写入预检"),
  };
  return rows;
}

}  // namespace ui
