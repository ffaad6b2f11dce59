#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include "ble/central.hpp"
#include "ble/device.hpp"
#include "ble/link.hpp"

namespace ble {

inline constexpr std::chrono::seconds kScanTime{6};

// Scans for at most `limit`: devices that advertise the programming service or carry a
// name, each under its address with its latest advertisement, ordered by orderDevices.
// A cancelled call returns the cancellation.
cps::Result<std::vector<Device>> Scan(const cps::Context& ctx, Central& central,
                                      std::chrono::milliseconds limit = kScanTime);

// Connects, finds the programming and battery characteristics and subscribes to the
// notifications. Nothing stays connected when it fails. The radio dropping the
// connection later aborts the link with "电台断开了蓝牙连接".
cps::Result<std::shared_ptr<Link>> Open(const cps::Context& ctx, Central& central, const Device& device,
                                        LinkTiming timing = {});

}  // namespace ble
