#include <array>

#include "cps/core/format.hpp"
#include "cps/maintenance/firmware_container.hpp"

namespace cps {
namespace {

constexpr std::uint32_t kSramFirst = 0x20000001;
constexpr std::uint32_t kSramEnd = 0x20004000;  // 16 KiB from 0x20000000
constexpr std::array<std::size_t, 10> kReservedVectors = {4, 5, 6, 7, 8, 9, 10, 12, 13, 46};
constexpr std::size_t kLastCheckedVector = 47;
constexpr std::uint32_t kCodeStart = kApplicationBase + kVectorTableBytes;

Result<void> checkBounds(std::size_t length, std::uint32_t flashLimit) {
  if (length < kVectorTableBytes) {
    return fail(errorf("应用镜像只有 %d B，向量表至少需要 %d B", length, kVectorTableBytes));
  }
  if (flashLimit < kCodeStart || flashLimit > kApplicationFlashEnd) {
    return fail(errorf("应用镜像上限 0x%08X 无效", flashLimit));
  }
  const std::size_t room = flashLimit - kApplicationBase;
  if (length > room) return fail(errorf("应用镜像 %d B 超过上限 %d B", length, room));
  return {};
}

Result<void> checkStackAndReset(ConstLeView vectors) {
  const std::uint32_t sp = vectors.u32(0);
  if (sp % 8 != 0 || sp < kSramFirst || sp > kSramEnd) {
    return fail(errorf("初始 SP 0x%08X 必须是 16 KiB SRAM 内 8 字节对齐的地址", sp));
  }
  if (vectors.u32(4) == 0) return fail(errorf("复位向量不能为零"));
  return {};
}

Result<void> checkReserved(ConstLeView vectors) {
  for (std::size_t index : kReservedVectors) {
    if (std::uint32_t value = vectors.u32(index * 4); value != 0) {
      return fail(errorf("保留向量 %d 必须为零，实际为 0x%08X", index, value));
    }
  }
  return {};
}

// Every handler is Thumb code inside the image, past the vector table.
Result<void> checkHandlers(ConstLeView vectors, std::size_t length) {
  const std::uint64_t imageEnd = std::uint64_t{kApplicationBase} + length;
  for (std::size_t index = 1; index <= kLastCheckedVector; ++index) {
    const std::uint32_t value = vectors.u32(index * 4);
    if (value == 0) continue;
    if ((value & 1) == 0) return fail(errorf("向量 %d 缺少 Thumb 状态位", index));
    const std::uint32_t target = value & ~std::uint32_t{1};
    if (target < kCodeStart || std::uint64_t{target} + 2 > imageEnd) {
      return fail(errorf("向量 %d 目标 0x%08X 不在镜像代码区", index, target));
    }
  }
  return {};
}

}  // namespace

std::string hex32(std::uint32_t value) { return formatMessage("0x%08X", value); }

Result<VerifiedImage> verifyFirmwareImage(std::span<const std::uint8_t> raw, std::uint32_t flashLimit) {
  CPS_TRY(checkBounds(raw.size(), flashLimit));
  ConstLeView vectors(raw.first(kVectorTableBytes));
  CPS_TRY(checkStackAndReset(vectors));
  CPS_TRY(checkReserved(vectors));
  CPS_TRY(checkHandlers(vectors, raw.size()));

  VerifiedImage image{vectors.u32(0), vectors.u32(4), {}};
  FirmwareReport& report = image.report;
  report.rawBytes = raw.size();
  report.applicationBase = hex32(kApplicationBase);
  report.imageEndExclusive = hex32(kApplicationBase + static_cast<std::uint32_t>(raw.size()));
  report.initialSp = hex32(image.initialSp);
  report.resetVector = hex32(image.resetVector);
  report.vectorCount = kVectorCount;
  report.structuralChecks = "通过";
  report.fitsConservativeLimit = raw.size() <= kConservativeImageBytes;
  report.flashLimit = hex32(flashLimit);
  return image;
}

}  // namespace cps
