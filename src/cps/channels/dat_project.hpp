#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cps/core/error.hpp"
#include "cps/core/le_view.hpp"
#include "cps/memory/memory_map.hpp"

// The maker's DAT project file: a straight image of the radio's memory from address 0
// to 0xD6FFF. Only the configuration regions below are interpreted; every other byte
// is filler that export copies from the opened file, or fills with 0xFF.
namespace cps {

inline constexpr std::size_t kDATBytes = 0xD7000;
inline constexpr std::size_t kDATBase64Chars = 1174188;
inline constexpr std::string_view kDATFormat = "talvex-cps-dat-original";
inline constexpr std::string_view kDATVersion = "DAT 0.56";

struct DATRegion {
  std::string_view ID;
  std::string_view Name;
  std::uint32_t Address;
  std::uint32_t Size;
};

// The configuration regions of the file, in the order they are read and copied. The
// identifiers belong to the DAT code only.
inline constexpr std::array<DATRegion, 17> kDATRegions{{
    {"channels", "999 条信道记录", 0x00000, 63936},
    {"vfo", "七组 A/B VFO", 0x10000, 896},
    {"attributes", "信道与 VFO 属性", 0x11000, 1024},
    {"broadcast", "广播接收配置", 0x12000, 2832},
    {"general", "通用设置", 0x13000, 296},
    {"identity", "本机标识与名称", 0x14000, 112},
    {"display", "A/B 显示选择", 0x15000, 16},
    {"scans", "32 个扫描列表", 0x16000, 4096},
    {"password", "开机密码原始区", 0x17000, 4},
    {"bands", "频段定义与策略", 0x19000, 168},
    {"dtmf", "DTMF 联系人", 0x1A000, 384},
    {"five_tone", "五音联系人", 0x1A800, 384},
    {"power_flag", "功率扩展标志", 0x1B000, 1},
    {"band_groups", "自定义频段组", 0x1C000, 2176},
    {"aprs", "APRS 配置", 0x1E000, 256},
    {"messages", "预置短消息", 0x2E000, 16384},
    {"boot_image", "开机图", 0x45000, 1032},
}};

// The region as a readable memory region.
Region datRegionOf(const DATRegion& region);

// The opened file as the program keeps it.
struct DATEnvelope {
  std::string Format;
  int Version = 0;
  std::size_t Bytes = 0;
  std::string SHA256;
  std::string Base64;
};

// DAT region identifier to that region's bytes.
using DATRegionData = RegionData;

struct DATImport {
  DATEnvelope Envelope;
  Bytes Original;
  DATRegionData Regions;
  std::vector<std::string> Warnings;
};

// Refuses an image that starts like a Cortex-M vector table (stack pointer in RAM,
// odd reset vector in flash): a firmware image, not a configuration.
Result<void> checkNotFirmwareImage(std::span<const std::uint8_t> bytes);

// Validates a file the user has confirmed to be a DAT project and splits it.
Result<DATImport> ImportDAT(std::span<const std::uint8_t> bytes, bool confirmed);

// The file bytes the envelope holds, after every check of its form and digest.
Result<Bytes> DecodeDATEnvelope(const DATEnvelope& envelope);

struct DATExport {
  Bytes File;
  std::vector<std::string> Warnings;
};

// The file from the regions, over the envelope's bytes or, without one, over 0xFF.
// Every region must be present with its exact size.
Result<DATExport> ExportDAT(const DATEnvelope* envelope, const DATRegionData& regions);

// One warning when used channels carry a demodulation value above AM.
std::vector<std::string> datModulationWarnings(const DATRegionData& regions);

}  // namespace cps
