/*
 * Stands in for the Bluetooth stack in tests. A test fills in the public fields first, then runs
 * the code under test, which scans and connects through the ble::Central interface, and finally
 * reads the counters, times and addresses recorded here. The connection handler given to connect
 * is kept, so that the test can report a lost link later.
 */
#pragma once

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ble/central.hpp"
#include "fake_peripheral.hpp"

namespace testing_support {

// A Bluetooth stack driven by the test: the advertisements a scan reports, the device a
// connection yields, and failures on request.
class FakeCentral : public ble::Central {
 public:
  cps::Result<void> startScan(ble::AdvertisementHandler onAdvertisement) override {
    // A refused scan returns before the delay and leaves scansStarted and scanningSince unchanged.
    if (scanFailure) return cps::fail(*scanFailure);
    std::this_thread::sleep_for(startTime);
    ++scansStarted;
    // The handler is called from inside startScan, before scanningSince is set and before the
    // caller has the result.
    for (const ble::Advertisement& ad : advertisements) onAdvertisement(ad);
    scanningSince = cps::Clock::now();
    return {};
  }
  cps::Result<void> stopScan() override {
    if (stopAttempts == 0) firstStop = cps::Clock::now();
    ++stopAttempts;
    // Counts down: with stopFailures = 2 the first two calls fail and the third succeeds, which
    // leaves stopAttempts at 3.
    if (stopFailures > 0) {
      --stopFailures;
      return cps::fail(cps::Error::plain("busy"));
    }
    return {};
  }
  cps::Result<std::shared_ptr<ble::Peripheral>> connect(const cps::Context&, const std::string& address,
                                                        ble::ConnectionHandler onConnection) override {
    // Recorded before the failure check, so refused attempts are listed too.
    connectedAddresses.push_back(address);
    if (connectFailure) return cps::fail(*connectFailure);
    std::lock_guard lock(mu);
    connectionHandler = std::move(onConnection);
    // The loss is reported before connect returns, and the caller still receives a peripheral.
    if (loseDuringConnect) connectionHandler(false);
    return peripheral;
  }

  // The radio drops the connection.
  void dropConnection() {
    ble::ConnectionHandler handler;
    {
      // The handler is copied under the lock and called after it is freed, so it may call back
      // into this object.
      std::lock_guard lock(mu);
      handler = connectionHandler;
    }
    if (handler) handler(false);
  }

  std::vector<ble::Advertisement> advertisements;
  std::optional<cps::Error> scanFailure;
  int stopFailures = 0;
  std::chrono::milliseconds startTime{0};  // how long starting the scan takes
  std::optional<cps::Error> connectFailure;
  bool loseDuringConnect = false;
  std::shared_ptr<FakePeripheral> peripheral = std::make_shared<FakePeripheral>();

  int scansStarted = 0;
  int stopAttempts = 0;
  cps::Clock::time_point scanningSince{};
  cps::Clock::time_point firstStop{};
  std::vector<std::string> connectedAddresses;

 private:
  std::mutex mu;
  ble::ConnectionHandler connectionHandler;
};

}  // namespace testing_support
