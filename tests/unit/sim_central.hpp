/*
 * Presents the simulated radio as a Bluetooth device behind the central interface. Connecting
 * through SimCentral builds a SimPeripheral, which attaches a SimGatt to the radio. Writes enter
 * the GATT on the caller's thread, while due notifications are passed to the subscribed handler by
 * a delivery thread. The peripheral's mutex guards that handler and is the one the delivery thread
 * sleeps on.
 */
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "ble/central.hpp"
#include "ble/uuids.hpp"
#include "fake_central.hpp"
#include "sim_gatt.hpp"
#include "sim_radio.hpp"

namespace testing_support {

// The simulated radio's Bluetooth side as a connected device: writes reach the radio,
// its replies arrive as notifications on a thread of their own, as a stack's do.
class SimPeripheral : public ble::Peripheral {
 public:
  SimPeripheral(std::shared_ptr<radiosim::SimRadio> radio, radiosim::GattOptions options, ble::ConnectionHandler onConnection)
      : radio_(std::move(radio)), onConnection_(std::move(onConnection)) {
    gatt_ = std::make_shared<radiosim::SimGatt>(options, [this] { wake(); }, [this] { onConnection_(false); });
    radio_->attach(gatt_);
    // Started last, because the thread uses `gatt_` at once.
    deliverer_ = std::jthread([this](std::stop_token stop) { deliver(stop); });
  }
  // Assigning an empty jthread requests a stop and joins, so delivery has ended before any member
  // is destroyed.
  ~SimPeripheral() override { deliverer_ = {}; }

  cps::Result<std::vector<ble::Service>> discoverServices(const cps::Context& ctx) override { return fake_.discoverServices(ctx); }
  cps::Result<std::vector<ble::Characteristic>> discoverCharacteristics(const cps::Context& ctx, const ble::Service& s) override {
    return fake_.discoverCharacteristics(ctx, s);
  }
  cps::Result<void> enableNotifications(const cps::Context&, const ble::Characteristic&, ble::ValueHandler onValue) override {
    std::lock_guard lock(mu_);
    handler_ = std::move(onValue);
    return {};
  }
  cps::Result<void> disableNotifications(const ble::Characteristic&) override {
    std::lock_guard lock(mu_);
    handler_ = nullptr;
    return {};
  }
  cps::Result<std::size_t> writeWithResponse(const ble::Characteristic&, std::span<const std::uint8_t> value) override {
    gatt_->write(value, *radio_);
    return value.size();
  }
  cps::Result<cps::Bytes> read(const cps::Context&, const ble::Characteristic&) override {
    if (!gatt_->options().battery) return cps::fail(cps::Error::plain("no battery"));
    return cps::Bytes{*gatt_->options().battery};
  }
  cps::Result<void> disconnect() override { return {}; }

  radiosim::SimGatt& gatt() { return *gatt_; }

 private:
  void wake() {
    // Taking the lock keeps a notification from slipping in between the deliverer's check for work
    // and its sleep.
    std::lock_guard lock(mu_);
    queued_.notify_all();
  }

  void deliver(std::stop_token stop) {
    std::unique_lock lock(mu_);
    while (!stop.stop_requested()) {
      auto due = gatt_->nextDue();
      if (!due) {
        queued_.wait(lock, stop, [this] { return gatt_->nextDue().has_value(); });
        continue;
      }
      if (*due > cps::Clock::now()) {
        // The constant predicate means that a wake-up does not end this wait; only the due time or
        // a stop request does.
        queued_.wait_until(lock, stop, *due, [] { return false; });
        continue;
      }
      auto chunks = gatt_->takeDue(cps::Clock::now());
      // The handler is copied and then called without the lock, so it may itself subscribe,
      // unsubscribe or write. With no handler set, the chunks are taken and discarded.
      auto handler = handler_;
      lock.unlock();
      for (const auto& chunk : chunks) {
        if (handler) handler(chunk);
      }
      lock.lock();
    }
  }

  std::shared_ptr<radiosim::SimRadio> radio_;
  ble::ConnectionHandler onConnection_;
  FakePeripheral fake_;
  std::shared_ptr<radiosim::SimGatt> gatt_;
  std::mutex mu_;
  std::condition_variable_any queued_;
  ble::ValueHandler handler_;
  std::jthread deliverer_;
};

// A stack that finds the simulated radio (and whatever else the test advertises) and
// connects to it.
class SimCentral : public FakeCentral {
 public:
  explicit SimCentral(std::shared_ptr<radiosim::SimRadio> radio, radiosim::GattOptions options = {})
      : radio_(std::move(radio)), options_(options) {}

  cps::Result<std::shared_ptr<ble::Peripheral>> connect(const cps::Context& ctx, const std::string& address,
                                                        ble::ConnectionHandler onConnection) override {
    // The base class decides whether the connection is refused. On success its own peripheral is
    // dropped and a simulated one returned instead, which is why it gets no connection handler.
    auto refused = FakeCentral::connect(ctx, address, nullptr);
    if (!refused) return refused;
    std::lock_guard lock(mu_);
    current_ = std::make_shared<SimPeripheral>(radio_, options_, std::move(onConnection));
    return current_;
  }

  std::shared_ptr<SimPeripheral> current() {
    std::lock_guard lock(mu_);
    return current_;
  }

 private:
  std::shared_ptr<radiosim::SimRadio> radio_;
  radiosim::GattOptions options_;
  std::mutex mu_;
  std::shared_ptr<SimPeripheral> current_;
};

}  // namespace testing_support
