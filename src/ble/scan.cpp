#include <map>
#include <mutex>
#include <thread>

#include "ble/transport.hpp"
#include "ble/uuids.hpp"
#include "cps/core/format.hpp"

namespace ble {

namespace {

constexpr auto kStopRetry = std::chrono::milliseconds(20);
// How long the stopper keeps asking a stack that refuses to stop.
constexpr auto kStopPatience = std::chrono::seconds(2);

// What the advertisement callback fills; it may outlive the call if the stack keeps
// reporting after a failed stop.
struct Findings {
  std::mutex mu;
  std::map<std::string, Device> devices;

  void record(const Advertisement& ad) {
    const bool matched = ad.programmingService || matchesName(ad.name);
    if (ad.name.empty() && !matched) return;
    const std::string address = upperAddress(ad.address);
    std::lock_guard lock(mu);
    devices[address] = Device{address, ad.name, ad.rssi, matched};
  }

  std::vector<Device> ordered() {
    std::vector<Device> list;
    std::lock_guard lock(mu);
    for (const auto& [address, device] : devices) list.push_back(device);
    orderDevices(list);
    return list;
  }
};

cps::Result<void> stopScanning(Central& central) {
  const auto giveUp = cps::Clock::now() + kStopPatience;
  auto stopped = central.stopScan();
  while (!stopped && cps::Clock::now() < giveUp) {
    std::this_thread::sleep_for(kStopRetry);
    stopped = central.stopScan();
  }
  return stopped;
}

}  // namespace

cps::Result<std::vector<Device>> Scan(const cps::Context& ctx, Central& central, std::chrono::milliseconds limit) {
  auto findings = std::make_shared<Findings>();
  if (auto started = central.startScan([findings](const Advertisement& ad) { findings->record(ad); }); !started) {
    return cps::fail(cps::errorf("扫描低功耗蓝牙：%w", started.error()));
  }
  // From now on: starting may take a good part of the window on a busy computer, and
  // what the stack announces on starting still has to reach the handler.
  const cps::Context scan = ctx.withTimeout(limit);
  while (!scan.done()) (void)scan.sleepFor(limit);
  auto stopped = stopScanning(central);
  if (auto live = ctx.err(); !live && live.error().is(cps::ErrorKind::Cancelled)) return cps::fail(live.error());
  if (!stopped) return cps::fail(cps::errorf("扫描低功耗蓝牙：%w", stopped.error()));
  return findings->ordered();
}

}  // namespace ble
