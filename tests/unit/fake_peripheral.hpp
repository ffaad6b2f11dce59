/*
 * Stands in for a connected device in tests. The code under test discovers services and
 * characteristics, registers a value handler and writes through the ble::Peripheral interface; the
 * test answers with notify and then inspects the recorded writes and counters. The mutex guards
 * the handler, the writes and the counters, because calls may come from several threads. The
 * public fields are read without it and must be set beforehand.
 */
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ble/central.hpp"
#include "ble/uuids.hpp"

namespace testing_support {

// A connected device driven by the test: the radio's services, writes recorded with
// their times, notifications delivered by the test, failures on request.
class FakePeripheral : public ble::Peripheral {
 public:
  FakePeripheral() {
    // The handles tie the tables together: svc-prog and svc-batt are the keys under which the
    // characteristics are looked up.
    services = {{std::string(ble::kProgrammingService), "svc-prog"}, {std::string(ble::kBatteryService), "svc-batt"}};
    characteristics["svc-prog"] = {writeCharacteristic(), notifyCharacteristic()};
    characteristics["svc-batt"] = {{std::string(ble::kBatteryLevel), "chr-batt", false, false, false, true}};
  }

  static ble::Characteristic writeCharacteristic() { return {std::string(ble::kWriteCharacteristic), "chr-write", false, false, true, false}; }
  static ble::Characteristic notifyCharacteristic() { return {std::string(ble::kNotifyCharacteristic), "chr-notify", true, false, false, false}; }

  cps::Result<std::vector<ble::Service>> discoverServices(const cps::Context&) override {
    if (servicesFailure) return cps::fail(*servicesFailure);
    return services;
  }
  cps::Result<std::vector<ble::Characteristic>> discoverCharacteristics(const cps::Context&, const ble::Service& s) override {
    // Failures are set per service handle, so one service can fail while the other is still
    // discovered.
    if (auto failure = characteristicFailures.find(s.handle); failure != characteristicFailures.end()) {
      return cps::fail(failure->second);
    }
    // A handle without an entry yields an empty list, not an error.
    return characteristics[s.handle];
  }
  cps::Result<void> enableNotifications(const cps::Context&, const ble::Characteristic&, ble::ValueHandler onValue) override {
    if (notifyFailure) return cps::fail(*notifyFailure);
    std::lock_guard lock(mu);
    // There is one handler for the whole device: a second call replaces the first, whichever
    // characteristic it names.
    handler = std::move(onValue);
    return {};
  }
  cps::Result<void> disableNotifications(const ble::Characteristic&) override {
    std::lock_guard lock(mu);
    ++disables;
    // Later notify calls then find an empty handler and deliver nothing.
    handler = nullptr;
    return {};
  }
  cps::Result<std::size_t> writeWithResponse(const ble::Characteristic& c, std::span<const std::uint8_t> value) override {
    const auto start = cps::Clock::now();
    // Sleeps before taking the lock, so notifications can still be delivered while a slow write is
    // under way.
    if (writeTime.count() > 0) std::this_thread::sleep_for(writeTime);
    std::lock_guard lock(mu);
    // Recorded before the failure check, so a write that is answered with writeFailure appears in
    // the list as well.
    writes.push_back({c.handle, cps::Bytes(value.begin(), value.end()), start, cps::Clock::now()});
    if (writeFailure) return cps::fail(*writeFailure);
    // Reports a short write on request: 20 bytes with shortBy = 3 give 17. shortBy must not exceed
    // the value's size, or the unsigned subtraction wraps around.
    return value.size() - shortBy;
  }
  cps::Result<cps::Bytes> read(const cps::Context&, const ble::Characteristic&) override {
    // Resetting batteryValue makes reads fail. The characteristic asked for plays no part.
    if (!batteryValue) return cps::fail(cps::Error::plain("read failed"));
    return *batteryValue;
  }
  cps::Result<void> disconnect() override {
    std::lock_guard lock(mu);
    ++disconnects;
    return {};
  }

  // A notification from the radio, as the stack delivers it.
  void notify(const cps::Bytes& value) {
    ble::ValueHandler target;
    {
      // Copies the handler under the lock and calls it without the lock, so that it may write or
      // disable notifications from inside the call.
      std::lock_guard lock(mu);
      target = handler;
    }
    if (target) target(value);
  }

  struct Write {
    std::string handle;
    cps::Bytes value;
    cps::Clock::time_point start;
    cps::Clock::time_point end;
  };
  std::vector<Write> recordedWrites() {
    // Returns a copy, which stays valid while further writes are recorded.
    std::lock_guard lock(mu);
    return writes;
  }
  int disableCount() {
    std::lock_guard lock(mu);
    return disables;
  }
  int disconnectCount() {
    std::lock_guard lock(mu);
    return disconnects;
  }

  // Test knobs, set before use.
  std::vector<ble::Service> services;
  std::map<std::string, std::vector<ble::Characteristic>> characteristics;
  std::optional<cps::Error> servicesFailure;
  std::map<std::string, cps::Error> characteristicFailures;
  std::optional<cps::Error> notifyFailure;
  std::optional<cps::Error> writeFailure;
  std::chrono::milliseconds writeTime{0};
  std::size_t shortBy = 0;
  std::optional<cps::Bytes> batteryValue = cps::Bytes{80};

 private:
  std::mutex mu;
  ble::ValueHandler handler;
  std::vector<Write> writes;
  int disables = 0;
  int disconnects = 0;
};

}  // namespace testing_support
