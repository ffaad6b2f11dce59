#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "cps/link/link.hpp"
#include "sim_radio.hpp"

namespace radiosim {

struct LinkOptions {
  // A Read with nothing on its way fails with the deadline error at once instead of
  // sleeping until the deadline; only the program's writes make replies, so nothing
  // could have come. Keeps timeout tests fast.
  bool expireIdleReadsAtOnce = false;
};

// An in-process link to a SimRadio (or another Peer): the program's writes reach the radio on the
// writing thread, the radio's replies wait in a queue for Read.
class SimLink : public cps::Link, public Port {
 public:
  // Plugs a new link into `radio` (the radio is alive again, without a session).
  static std::shared_ptr<SimLink> plugInto(std::shared_ptr<Peer> radio, LinkOptions options = {});

  explicit SimLink(std::shared_ptr<Peer> radio, LinkOptions options);

  cps::Result<std::size_t> Read(std::span<std::uint8_t> buffer) override;
  cps::Result<std::size_t> Write(std::span<const std::uint8_t> bytes) override;
  cps::Result<void> SetDeadline(cps::Clock::time_point deadline) override;

  void send(cps::Bytes bytes, std::chrono::nanoseconds wireTime) override;
  void hangUp() override;

 private:
  struct Chunk {
    cps::Bytes bytes;
    std::size_t offset = 0;
    cps::Clock::time_point readyAt;
  };

  bool expired(cps::Clock::time_point now) const;
  std::size_t take(std::span<std::uint8_t> buffer, cps::Clock::time_point now);

  std::shared_ptr<Peer> radio_;
  LinkOptions options_;
  mutable std::mutex mu_;
  std::condition_variable arrived_;
  std::deque<Chunk> incoming_;
  cps::Clock::time_point lineFreeAt_{};
  cps::Clock::time_point deadline_ = cps::kNoDeadline;
  bool ended_ = false;
};

}  // namespace radiosim
