#pragma once

#include <cstdint>
#include <span>

#include "cps/core/error.hpp"
#include "cps/core/le_view.hpp"

namespace cps {

// What a session talks to: the radio over a serial line or Bluetooth, or an offline
// memory image. Blocks reach it already checked against the window and the access state.
class BlockDevice {
 public:
  virtual ~BlockDevice() = default;

  virtual Result<Bytes> readBlock(std::uint32_t address, std::size_t length) = 0;
  virtual Result<void> writeBlock(std::uint32_t address, std::span<const std::uint8_t> data) = 0;
  // One request and its reply; frames with other identifiers are skipped.
  virtual Result<Bytes> request(std::span<const std::uint8_t> payload, std::uint16_t expectedReply) = 0;
  // Sends the reboot command without awaiting a reply.
  virtual Result<void> reboot() = 0;
  // Overwrites the last outgoing frame, which may have carried a secret.
  virtual void wipeLastFrame() = 0;

  virtual bool live() const = 0;
  virtual bool bluetooth() const = 0;
  // The serial line reports its peer gone.
  virtual bool lineDisconnected() const = 0;
  // The offline image (empty for a live device).
  virtual std::span<const std::uint8_t> image() const = 0;
  // How many writes have changed the image (0 for a live device); safe from any thread.
  virtual std::uint64_t imageChanges() const = 0;
  // How many block writes have gone out or into the image; safe from any thread.
  virtual std::uint64_t blockWritesSent() const = 0;
};

}  // namespace cps
