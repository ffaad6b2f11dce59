#pragma once

#include <atomic>

#include "cps/session/block_device.hpp"

namespace cps {

// An offline session's memory image; nothing is sent anywhere.
class MemoryDevice final : public BlockDevice {
 public:
  explicit MemoryDevice(Bytes image) : image_(std::move(image)) {}

  Result<Bytes> readBlock(std::uint32_t address, std::size_t length) override;
  Result<void> writeBlock(std::uint32_t address, std::span<const std::uint8_t> data) override;
  Result<Bytes> request(std::span<const std::uint8_t> payload, std::uint16_t expectedReply) override;
  Result<void> reboot() override;
  void wipeLastFrame() override {}

  bool live() const override { return false; }
  bool bluetooth() const override { return false; }
  bool lineDisconnected() const override { return false; }
  std::span<const std::uint8_t> image() const override { return image_; }
  std::uint64_t imageChanges() const override { return imageChanges_.load(); }
  std::uint64_t blockWritesSent() const override { return blockWritesSent_.load(); }

 private:
  Bytes image_;
  std::atomic<std::uint64_t> imageChanges_{0};
  std::atomic<std::uint64_t> blockWritesSent_{0};
};

}  // namespace cps
