#include "cps/session/memory_device.hpp"

#include <algorithm>

#include "cps/core/format.hpp"
#include "cps/session/block_range.hpp"

namespace cps {

Result<Bytes> MemoryDevice::readBlock(std::uint32_t address, std::size_t length) {
  if (image_.empty()) return fail(Error::plain("内存电台未初始化"));
  if (length == 0 || !endsWithin(address, length, image_.size())) {
    return fail(errorf("内存读取 0x%06X..0x%06X 越界", address, lastAddress(address, length)));
  }
  auto first = image_.begin() + address;
  return Bytes(first, first + static_cast<std::ptrdiff_t>(length));
}

Result<void> MemoryDevice::writeBlock(std::uint32_t address, std::span<const std::uint8_t> data) {
  if (image_.empty()) return fail(Error::plain("内存电台未初始化"));
  if (data.empty() || !endsWithin(address, data.size(), image_.size())) {
    return fail(errorf("内存写入 0x%06X..0x%06X 越界", address, lastAddress(address, data.size())));
  }
  blockWritesSent_ += 1;
  const auto target = std::span(image_).subspan(address, data.size());
  if (std::ranges::equal(data, target)) return {};
  std::ranges::copy(data, target.begin());
  imageChanges_.fetch_add(1);
  return {};
}

Result<Bytes> MemoryDevice::request(std::span<const std::uint8_t>, std::uint16_t) {
  return fail(Error::coded(ErrorCode::OfflineProject, "离线 DAT 工程没有可应答请求的电台"));
}

Result<void> MemoryDevice::reboot() {
  return fail(Error::coded(ErrorCode::RebootUnsupported, "离线 DAT 工程没有可重启的电台"));
}

}  // namespace cps
