/*
 * Holds the two region tables that the rest of the code searches by identifier. Each is built on
 * the first call and then lives in static storage, so spans and row pointers taken from it stay
 * valid after the call. A row that ends without a policy gets the default one, with no flag set.
 */
#include <array>

#include "cps/memory/memory_map.hpp"

namespace cps {
namespace {

constexpr RegionPolicy kHiddenSettings{.NeedsHiddenUnlock = true};
constexpr RegionPolicy kChannelRecords{.HoldsChannelRecords = true};
constexpr RegionPolicy kCalibration{.CalibrationGuard = true};

}  // namespace

std::span<const Region> RegionCatalog() {
  // The length is fixed: a fourteenth row would not compile, but a removed one would leave an
  // empty Region of size 0 at the end.
  static const std::array<Region, 13> catalog{{
    {"vfo", "VFO 与频段窗口", 0x10000, 896, "常规配置", false, "七段的 A/B VFO 记录，共 14 条、每条 64 B。", kChannelRecords},
    {"broadcast", "广播接收台位", 0x12000, 2832, "常规配置", false, "FM、LW、MW、SW 参数与广播预置台位。"},
    {"general", "通用设置", 0x13000, 296, "常规配置", false, "128 + 128 + 40 B 的显示、守候、键锁等常规设置。"},
    {"secondary", "第二组设置", 0x14000, 112, "工程区域", true, "第二组 112 B 设置；含原厂管理字段，只在核对结构后修改。"},
    {"bookmarks", "A/B 书签", 0x15000, 16, "常规配置", false, "A/B 当前索引、VFO、普通信道和天气书签。"},
    {"scan", "扫描列表", 0x16000, 4096, "常规配置", false, "32 组扫描列表，每组 128 B。"},
    {"hidden", "隐藏参数", 0x19000, 168, "工程区域", true, "频段策略、选呼抑制和锁频开关等隐藏参数。", kHiddenSettings},
    {"dtmf_contacts", "DTMF 联系人", 0x1A000, 384, "常规配置", false, "16 条 DTMF 联系人，每条 24 B。"},
    {"five_contacts", "五音联系人", 0x1A800, 384, "常规配置", false, "16 条五音联系人，每条 24 B。"},
    {"power_option", "功率选项标志", 0x1B000, 8, "工程区域", true, "板型扩展扇区前缀；首字节决定第三档功率是否开放。", kHiddenSettings},
    {"band_groups", "自定义频段组", 0x1C000, 2176, "工程区域", true, "8 个自定义频段组，每组 272 B；前 8 B 为组名，0x10 起为 7 行频段定义。", kHiddenSettings},
    {"aprs", "APRS 配置", 0x1E000, 256, "常规配置", false, "呼号、路径、播报参数与 8 个频点。"},
    {"messages", "预置短消息", 0x2E000, 16384, "常规配置", false, "64 条预置消息，每条 256 B。"},
  }};
  return catalog;
}

std::span<const Region> AuxiliaryRegions() {
  // Channel records take 999 × 64 = 63936 B and so end at 0xF9C0, below the VFO records at
  // 0x10000. The attribute row covers all 1024 B, 18 more than ReadAttributes returns.
  static const std::array<Region, 3> auxiliary{{
    {"calibration", "硬件校准", 0x20000, 4096, "校准", true, "", kCalibration},
    {"channels", "999 条信道记录", 0x00000, 63936, "信道数据", false, "CH001–CH999 的 64 B 原始记录；写入应优先使用信道或 CSV 流程。", kChannelRecords},
    {"attributes", "信道与 VFO 属性", 0x11000, 1024, "信道数据", false, "999 个普通信道属性、7 个 VFO 频段属性及保留尾部。"},
  }};
  return auxiliary;
}

}  // namespace cps
