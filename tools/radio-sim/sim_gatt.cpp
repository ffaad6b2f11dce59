/*
 * Queues the radio's replies as notification chunks with a due time. send() and flood() append
 * under the mutex and then call wake_; whoever serves the connection asks nextDue() when to come
 * back and collects with takeDue().
 */
#include "sim_gatt.hpp"

#include <algorithm>

namespace radiosim {

SimGatt::SimGatt(GattOptions options, std::function<void()> wake, std::function<void()> disconnected)
    : options_(options), wake_(std::move(wake)), disconnected_(std::move(disconnected)) {}

void SimGatt::write(std::span<const std::uint8_t> value, Peer& radio) { radio.receive(value); }

void SimGatt::send(cps::Bytes bytes, std::chrono::nanoseconds wireTime) {
  {
    std::lock_guard lock(mu_);
    const auto due = cps::Clock::now() + std::chrono::duration_cast<cps::Clock::duration>(wireTime) + options_.latency;
    // A chunk size of 0 counts as 1, or the loop below would never advance. With 20, a 64-byte
    // frame becomes chunks of 20, 20, 20 and 4 that share one due time.
    const std::size_t step = std::max<std::size_t>(options_.notifyChunk, 1);
    for (std::size_t at = 0; at < bytes.size(); at += step) {
      const auto end = bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), at + step));
      chunks_.push_back({due, cps::Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at), end)});
    }
  }
  // Called with the mutex released, so the callback may itself call takeDue() or nextDue().
  wake_();
}

void SimGatt::hangUp() { disconnected_(); }

void SimGatt::flood(unsigned count) {
  {
    std::lock_guard lock(mu_);
    const auto now = cps::Clock::now();
    for (unsigned i = 0; i < count; ++i) chunks_.push_back({now, cps::Bytes{0x00}});
  }
  wake_();
}

std::vector<cps::Bytes> SimGatt::takeDue(cps::Clock::time_point now) {
  std::vector<cps::Bytes> due;
  std::lock_guard lock(mu_);
  // Stops at the first chunk that is not due, so a later one cannot overtake it.
  while (!chunks_.empty() && chunks_.front().due <= now) {
    due.push_back(std::move(chunks_.front().bytes));
    chunks_.pop_front();
  }
  return due;
}

std::optional<cps::Clock::time_point> SimGatt::nextDue() const {
  std::lock_guard lock(mu_);
  if (chunks_.empty()) return std::nullopt;
  return chunks_.front().due;
}

}  // namespace radiosim
