#include "cps/link/frame.hpp"
#include "cps/session/link_device.hpp"

namespace cps {

SerialDevice::SerialDevice(std::shared_ptr<Link> link) : LinkDevice(std::move(link), true, kSerialMaxPayload) {}

bool SerialDevice::lineDisconnected() const {
  LineStateProbe* probe = link().lineStateProbe();
  return probe != nullptr && probe->disconnected();
}

WriteLayout SerialDevice::writeLayout(std::size_t length) const {
  return {.size = kBlockRequestHeader + length, .inner = 12, .flag = 0};
}

Error SerialDevice::sendFailed(std::span<const std::uint8_t>, Error error) const { return error; }

void SerialDevice::replyFailed(const Error&) const {}

}  // namespace cps
