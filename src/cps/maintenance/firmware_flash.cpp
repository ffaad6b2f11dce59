#include <algorithm>

#include "cps/core/format.hpp"
#include "cps/core/random.hpp"
#include "cps/maintenance/bootloader.hpp"

namespace cps {
namespace {

// An odd number from 1 to 0x7FFFFFFF.
Result<std::uint32_t> randomSequence() {
  CPS_ASSIGN_OR_RETURN(auto&& bytes, randomBytes(4));
  std::uint32_t value = ConstLeView(bytes).u32(0) & ~(std::uint32_t{1} << 31) & ~std::uint32_t{1};
  return value + 1;
}

FlashOutcome refused(std::string bootVersion, Error error) { return {std::move(bootVersion), fail(std::move(error))}; }

}  // namespace

FlashOutcome FlashFirmwareContext(const Context& ctx, Link& link, const Firmware* firmware,
                                  const ProgressCallback& progress) {
  auto report = [&](Progress p) {
    if (progress) progress(p);
  };
  if (firmware == nullptr || firmware->Raw.empty()) return refused("", errorf("没有可升级的应用镜像"));
  if (!firmware->FlashVersionCompatible()) {
    return refused("", errorf("该升级包版本 %s 不满足 BL 的 8.01.x 准入条件", firmware->Version));
  }

  report({"ready", 0, 0, 0, 0, "等待 BL 就绪帧"});
  auto session = OpenBootloaderContext(ctx, link);
  if (!session) return refused("", session.error());
  const std::string bootVersion = session->Version;
  if (bootVersion != kRequiredBootVersion) {
    return refused(bootVersion, errorf("当前 BL 为 %s，升级要求 BL %s", bootVersion, kRequiredBootVersion));
  }
  auto sequence = randomSequence();
  if (!sequence) return refused(bootVersion, sequence.error());
  session->Sequence = *sequence;
  const std::size_t total = (firmware->Raw.size() + kBootBlockBytes - 1) / kBootBlockBytes;
  session->Total = total;
  const auto blocks = static_cast<std::int64_t>(total);
  const auto padded = static_cast<std::int64_t>(total * kBootBlockBytes);

  report({"connect", 0, blocks, 0, padded, "提交版本 " + firmware->Version});
  if (auto r = session->connect(firmware->Version); !r) return refused(bootVersion, r.error());

  Bytes image(total * kBootBlockBytes, 0x00);
  std::ranges::copy(firmware->Raw, image.begin());
  for (std::size_t i = 0; i < total; ++i) {
    if (auto live = ctx.err(); !live) {
      return refused(bootVersion, errorf("升级已取消，已确认 %d/%d 块：%w", i, total, live.error()));
    }
    const auto done = static_cast<std::int64_t>(i);
    report({"write", done + 1, blocks, done * static_cast<std::int64_t>(kBootBlockBytes), padded,
            formatMessage("写入第 %d/%d 块", i + 1, total)});
    auto block = std::span<const std::uint8_t>(image).subspan(i * kBootBlockBytes, kBootBlockBytes);
    if (auto r = session->WriteBlock(i, block); !r) {
      // The radio stays in its boot loader with a partial image; the whole flash can be repeated.
      return refused(bootVersion, errorf("升级中断，BL 已确认 %d/%d 块，可从第 1 块重新升级：%w", i, total, r.error()));
    }
  }
  report({"done", blocks, blocks, padded, padded, "全部程序块已获 BL 确认"});
  return {bootVersion, {}};
}

}  // namespace cps
