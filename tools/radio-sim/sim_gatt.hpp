#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "cps/core/context.hpp"
#include "sim_radio.hpp"

namespace radiosim {

struct GattOptions {
  // Bytes per notification (an ATT MTU of 23 leaves 20).
  std::size_t notifyChunk = 20;
  // From the radio's reply to the notification of its first chunk.
  std::chrono::microseconds latency{0};
  // The battery level the radio reports; nothing: no Battery Service.
  std::optional<std::uint8_t> battery = 80;
};

// The radio's Bluetooth LE side: GATT writes reach the radio, its replies wait as
// notification chunks until they are due, and a radio that hangs up drops the
// connection. Whoever serves it (a D-Bus service or an in-process central) takes the
// due chunks and delivers them; `wake` tells it that new ones were queued.
class SimGatt : public Port {
 public:
  SimGatt(GattOptions options, std::function<void()> wake, std::function<void()> disconnected);

  // The program's write with response.
  void write(std::span<const std::uint8_t> value, Peer& radio);

  void send(cps::Bytes bytes, std::chrono::nanoseconds wireTime) override;
  void hangUp() override;

  // Queues `count` notifications nobody asked for, due at once.
  void flood(unsigned count);
  // The chunks due by `now`, oldest first.
  std::vector<cps::Bytes> takeDue(cps::Clock::time_point now);
  // When the next chunk is due.
  std::optional<cps::Clock::time_point> nextDue() const;

  const GattOptions& options() const { return options_; }

 private:
  struct Chunk {
    cps::Clock::time_point due;
    cps::Bytes bytes;
  };

  const GattOptions options_;
  const std::function<void()> wake_;
  const std::function<void()> disconnected_;
  mutable std::mutex mu_;
  std::deque<Chunk> chunks_;
};

}  // namespace radiosim
