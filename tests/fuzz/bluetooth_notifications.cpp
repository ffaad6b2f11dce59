// Notifications from the radio over Bluetooth LE: values of any size up to a large
// MTU, queued by the link and read as frames in the clear, up to 191 payload bytes.
#include <memory>

#include "ble/link.hpp"
#include "frame_checks.hpp"

namespace {

// The stack's side of a connection that only notifies: the link under test never
// writes, reads or releases during the run, so each of these would be a fault.
class NotifyingPeripheral final : public ble::Peripheral {
 public:
  cps::Result<std::vector<ble::Service>> discoverServices(const cps::Context&) override { return unexpected(); }
  cps::Result<std::vector<ble::Characteristic>> discoverCharacteristics(const cps::Context&,
                                                                       const ble::Service&) override {
    return unexpected();
  }
  cps::Result<void> enableNotifications(const cps::Context&, const ble::Characteristic&, ble::ValueHandler) override {
    return unexpected();
  }
  cps::Result<void> disableNotifications(const ble::Characteristic&) override { return {}; }
  cps::Result<std::size_t> writeWithResponse(const ble::Characteristic&, std::span<const std::uint8_t>) override {
    return unexpected();
  }
  cps::Result<cps::Bytes> read(const cps::Context&, const ble::Characteristic&) override { return unexpected(); }
  cps::Result<void> disconnect() override { return {}; }

 private:
  static std::unexpected<cps::Error> unexpected() {
    fuzzing::expect(false, "the link to only read notifications");
    return cps::fail(cps::Error::plain("unreachable"));
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto link = std::make_shared<ble::Link>(std::make_shared<NotifyingPeripheral>(), ble::LinkCharacteristics{},
                                          ble::LinkTiming{.queueChunks = 48});
  fuzzing::Input in(data, size);
  while (!in.empty()) {
    const std::size_t length = in.byte() % 245;
    link->receive(in.take(length));
  }
  // Nothing more comes: a read on an empty inbox fails at once and ends the link. More
  // notifications than the inbox holds have ended it already.
  if (!link->SetDeadline(cps::Clock::now())) fuzzing::expect(link->dead(), "only a dead link to refuse a deadline");
  fuzzing::readFramesUntilFailure(*link, false, cps::kBluetoothMaxPayload, size);
  fuzzing::expect(link->dead(), "the link to end on its first failed read");
  fuzzing::expect(link->Close().has_value(), "a dead link to close");
  return 0;
}
