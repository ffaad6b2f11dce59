#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "cps/core/le_view.hpp"
#include "sim_frame.hpp"
#include "sim_radio.hpp"

namespace radiosim {

struct BootOptions {
  // The version text of the ready frames (at most 16 bytes are sent).
  std::string Version = "BL8.01.10";
  // Each exchange takes as long as its bytes need at 38400 baud, 10 bits a byte.
  bool wireTime = false;
  std::chrono::milliseconds readyPeriod{200};
};

// Faults of the boot loader's acknowledgements, armed for a number of blocks.
enum class BootFault {
  NoAck,     // the block is taken but its acknowledgement is lost
  StaleAck,  // the block is taken but acknowledged as the block before it
};

struct BootStats {
  unsigned readyFrames = 0;
  unsigned connects = 0;
  unsigned blocks = 0;    // block frames received while connected
  unsigned acks = 0;      // acknowledgements sent, rejections included
  unsigned rejected = 0;  // acknowledgements with a non-zero status
  unsigned ignored = 0;   // well-formed frames the boot loader did not act on
  std::string connectedVersion;
  bool complete = false;  // every block of the last connect arrived in order
};

// A simulated boot loader: ready frames until a program connects with an 8.01.x
// version, then 256-byte blocks taken strictly in order and acknowledged. A flash that
// stops (a rejection, or 3.5 s without a frame) sends it back to ready frames; a complete
// one "starts the application", which sends nothing until restart().
class SimBootloader : public Peer {
 public:
  static constexpr std::uint8_t kStatusRejected = 1;
  static constexpr std::uint8_t kStatusWrongSequence = 2;
  static constexpr std::uint8_t kStatusOutOfOrder = 3;

  explicit SimBootloader(BootOptions options = {});
  ~SimBootloader() override;
  SimBootloader(const SimBootloader&) = delete;
  SimBootloader& operator=(const SimBootloader&) = delete;

  void attach(std::shared_ptr<Port> port) override;
  void receive(std::span<const std::uint8_t> bytes) override;

  // Block `index` is answered once with `status` instead of being taken.
  void rejectBlock(std::size_t index, std::uint8_t status = kStatusRejected);
  void inject(BootFault fault, unsigned count = 1);
  // The link dies after `acks` more acknowledgements.
  void dieAfter(unsigned acks);
  // Back to the boot loader after a complete flash.
  void restart();

  BootStats stats() const;
  // The blocks taken since the last connect, in order.
  cps::Bytes image() const;

 private:
  struct Outgoing {
    cps::Bytes bytes;
    std::chrono::nanoseconds wireTime;
  };

  void tick();
  bool announcingLocked(std::chrono::steady_clock::time_point now) const;
  void connectLocked(cps::ConstLeView request);
  std::optional<cps::Bytes> blockLocked(cps::ConstLeView request);
  std::uint8_t takeBlockLocked(cps::ConstLeView request, std::size_t index);
  cps::Bytes ackLocked(std::uint32_t sequence, std::size_t index, std::uint8_t status);
  std::chrono::nanoseconds wireTimeLocked(std::size_t bytes) const;
  void sendAll(std::vector<Outgoing> outgoing, bool hangUp);

  mutable std::mutex mu_;
  BootOptions options_;
  std::weak_ptr<Port> port_;
  RequestParser parser_;
  bool alive_ = true;
  bool connected_ = false;
  std::chrono::steady_clock::time_point lastFrame_{};
  std::optional<std::uint32_t> sequence_;
  std::size_t total_ = 0;
  std::size_t nextIndex_ = 0;
  cps::Bytes image_;
  std::optional<std::pair<std::size_t, std::uint8_t>> reject_;
  unsigned noAcks_ = 0;
  unsigned staleAcks_ = 0;
  std::optional<unsigned> acksBeforeDeath_;
  BootStats stats_;

  std::mutex sendMu_;  // one sender at a time: the ready ticker or the receiver
  std::condition_variable stopped_;
  bool stopping_ = false;
  std::thread ticker_;
};

}  // namespace radiosim
