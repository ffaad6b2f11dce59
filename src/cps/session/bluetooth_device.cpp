#include "cps/core/format.hpp"
#include "cps/link/frame.hpp"
#include "cps/session/link_device.hpp"

namespace cps {
namespace {

constexpr std::size_t kBluetoothWriteSize = kBlockRequestHeader + kMaxBlock;

}  // namespace

BluetoothDevice::BluetoothDevice(std::shared_ptr<Link> link)
    : LinkDevice(std::move(link), false, kBluetoothMaxPayload) {}

WriteLayout BluetoothDevice::writeLayout(std::size_t) const {
  return {.size = kBluetoothWriteSize, .inner = static_cast<std::uint16_t>(kBluetoothWriteSize - 4), .flag = 1};
}

Error BluetoothDevice::sendFailed(std::span<const std::uint8_t> payload, Error error) const {
  return errorf("发送 0x%04X：%w", ConstLeView(payload).u16(0), error);
}

void BluetoothDevice::replyFailed(const Error& error) const {
  if (Abortable* abortable = link().abortable()) abortable->Abort(error);
}

}  // namespace cps
