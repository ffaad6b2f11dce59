#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

#include "ble/central.hpp"
#include "cps/link/link.hpp"

namespace ble {

struct LinkTiming {
  std::chrono::milliseconds writeSpacing{120};
  std::size_t queueChunks = 32;
  std::chrono::milliseconds batteryTimeout{1000};
};

// The GATT characteristics a link runs over.
struct LinkCharacteristics {
  Characteristic write;
  Characteristic notify;
  std::optional<Characteristic> battery;
};

// The byte stream over the radio's write and notification characteristics. The first
// failure kills the link for good: every later Read, Write and SetDeadline returns it.
// A reply that misses its deadline is such a failure, unlike on a serial port.
class Link final : public cps::Link, public cps::Abortable {
 public:
  Link(std::shared_ptr<Peripheral> peripheral, LinkCharacteristics characteristics, LinkTiming timing = {});
  ~Link() override;
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  cps::Result<std::size_t> Read(std::span<std::uint8_t> buffer) override;
  // One GATT write with response per call, at least `writeSpacing` after the last one.
  cps::Result<std::size_t> Write(std::span<const std::uint8_t> bytes) override;
  cps::Result<void> SetDeadline(cps::Clock::time_point deadline) override;
  cps::Abortable* abortable() override { return this; }

  // The first abort decides the link's error ("io: read/write on closed pipe" when none
  // is given); later ones change nothing.
  void Abort(cps::Error error) override;
  // Aborts, then disables notifications and disconnects, once; every call returns the
  // release's outcome.
  cps::Result<void> Close();
  // Nothing while the link lives.
  std::optional<cps::Error> Err() const;
  bool dead() const;
  // Waits until the link dies or `stop` is requested.
  void waitDead(std::stop_token stop) const;
  // The battery level in percent; nothing without the characteristic, on a dead link or
  // when the read fails.
  std::optional<std::uint8_t> Battery(const cps::Context& ctx);

  // A notification value from the stack's thread.
  void receive(std::span<const std::uint8_t> value);

  // What the stack's threads are given: notification values, and the abort on a lost
  // connection. They reach the link's inbox only, not the link: one of them must never
  // hold the last reference to the link, whose end ends the device and with it the
  // stack's thread that called them.
  ValueHandler receiver() const;
  std::function<void(cps::Error)> aborter() const;

  static cps::Error closedPipe();

 private:
  struct Gatt;
  struct Inbox;
  cps::Context requestContext() const;
  // Aborts with `error` and returns the link's error, which is the first one recorded.
  cps::Error fail(cps::Error error);
  cps::Result<std::size_t> sendOnTask(const cps::Context& ctx, std::span<const std::uint8_t> bytes);

  std::shared_ptr<Gatt> gatt_;
  const LinkTiming timing_;
  const std::shared_ptr<Inbox> inbox_;

  // Guarded by the inbox's lock.
  cps::Bytes buffer_;
  std::size_t bufferOffset_ = 0;
  std::optional<cps::Clock::time_point> deadline_;
  cps::Clock::time_point nextWrite_{};

  std::once_flag closeOnce_;
  cps::Result<void> closeErr_;
};

}  // namespace ble
