/*
 * Reads the calibration sector from the radio through readBlocks, adding the address to read
 * errors and turning block counts into byte progress.
 */
#include "cps/config/calibration.hpp"
#include "cps/core/format.hpp"
#include "cps/session/block_reader.hpp"

namespace cps {

Result<Bytes> ReadCalibrationSector(const Context& ctx, Radio& radio, const ProgressCallback& progress) {
  reportCount(progress, 0, kCalibrationBytes);
  return readBlocks(
      ctx, radio, kCalibrationAddress, kCalibrationBytes,
      [](std::uint32_t at, const Error& cause) { return errorf("读取校准 0x%06X：%w", at, cause); },
      [&progress](std::size_t blocksRead) {
        const std::size_t bytesRead = blocksRead * kMaxBlock;
        // The full count is skipped, so this callback reports only partial progress.
        if (bytesRead < kCalibrationBytes) reportCount(progress, bytesRead, kCalibrationBytes);
      });
}

}  // namespace cps
