/*
 * Lists the channel commands as rows that tie a command name to its handler, and for gated rows to
 * a label as well. The name is what a request uses and can differ from the function:
 * importChannelCSV runs chooseChannelCSV. Both CSV import rows share one label.
 */
#include "ui/channels/channel_csv.hpp"
#include "ui/channels/channel_grid.hpp"
#include "ui/channels/channels.hpp"
#include "ui/channels/commands.hpp"
#include "ui/channels/dat_commands.hpp"
#include "ui/channels/lists.hpp"
#include "ui/core/handler.hpp"

namespace ui {

std::span<const CommandRow> channelCommands() {
  // Static storage is required: the function returns a span, which owns nothing and would dangle
  // over an ordinary local array.
  static const CommandRow rows[] = {
      gated("readChannels", readChannels, "读取信道"),
      gated("saveChannel", saveChannel, "保存信道"),
      gated("deleteChannel", deleteChannel, "删除信道"),
      gated("readChannelGrid", readChannelGrid, "读取信道表"),
      gated("previewChannelGrid", previewChannelGrid, "预检信道表"),
      gated("previewChannelCopy", previewChannelCopy, "预检批量复制"),
      gated("readVFO", readVFO, "读取 VFO"),
      gated("previewVFO", previewVFO, "预检 VFO"),
      gated("readScanLists", readScanLists, "读取扫描列表"),
      gated("previewScanList", previewScanList, "预检扫描列表"),
      gated("readContacts", readContacts, "读取联系人"),
      gated("previewContact", previewContact, "预检联系人"),
      gated("readMessages", readMessages, "读取预置短信"),
      gated("previewMessage", previewMessage, "预检预置短信"),
      gated("importChannelCSV", chooseChannelCSV, "导入 CSV"),
      gated("restageChannelCSV", restageChannelCSV, "导入 CSV"),
      // Checks the layout before it takes the gate.
      tracked("exportChannelCSV", exportChannelCSV),
      gated("openDAT", openDAT, "打开官方 DAT"),
      gated("newDAT", newDAT, "新建离线 DAT"),
      gated("exportDAT", exportDAT, "导出官方 DAT"),
  };
  return rows;
}

}  // namespace ui
