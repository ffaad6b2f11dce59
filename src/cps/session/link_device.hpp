#pragma once

#include <atomic>
#include <memory>

#include "cps/link/buffered_reader.hpp"
#include "cps/link/link.hpp"
#include "cps/session/block_device.hpp"

namespace cps {

// A read or write request's fields before a write's data.
inline constexpr std::size_t kBlockRequestHeader = 16;

struct WriteLayout {
  std::size_t size = 0;      // of the whole request
  std::uint16_t inner = 0;   // the length field
  std::uint8_t flag = 0;     // byte 10
};

// A live session's frames over a link. Serial and Bluetooth differ in framing, in the
// handshake's and the write request's layout and in how a failed exchange is reported.
class LinkDevice : public BlockDevice {
 public:
  // Sends the handshake with a fresh session identifier and returns its reply.
  Result<Bytes> handshake();
  std::uint32_t session() const { return session_; }

  Result<Bytes> readBlock(std::uint32_t address, std::size_t length) override;
  Result<void> writeBlock(std::uint32_t address, std::span<const std::uint8_t> data) override;
  Result<Bytes> request(std::span<const std::uint8_t> payload, std::uint16_t expectedReply) override;
  Result<void> reboot() override;
  void wipeLastFrame() override;

  bool live() const override { return true; }
  std::span<const std::uint8_t> image() const override { return {}; }
  std::uint64_t imageChanges() const override { return 0; }
  std::uint64_t blockWritesSent() const override { return blockWritesSent_.load(); }

 protected:
  LinkDevice(std::shared_ptr<Link> link, bool scrambled, std::size_t maxPayload);
  Link& link() const { return *link_; }

  // The handshake request's inner length.
  virtual std::uint16_t handshakeLength() const = 0;
  // How a write request of `length` data bytes is laid out.
  virtual WriteLayout writeLayout(std::size_t length) const = 0;
  // The error of a frame that could not be written.
  virtual Error sendFailed(std::span<const std::uint8_t> payload, Error error) const = 0;
  // Called when no expected reply came.
  virtual void replyFailed(const Error& error) const = 0;

 private:
  // Writes the payload's frame within the exchange deadline, without awaiting its reply.
  Result<void> send(std::span<const std::uint8_t> payload);
  Result<void> writeFrame(std::span<const std::uint8_t> payload);
  Result<Bytes> awaitReply(std::uint16_t expectedReply);

  std::shared_ptr<Link> link_;
  std::unique_ptr<BufferedReader> reader_;
  bool scrambled_;
  std::size_t maxPayload_;
  std::uint32_t session_ = 0;
  std::atomic<std::uint64_t> blockWritesSent_{0};
  // Reused for every outgoing frame.
  Bytes frame_;
};

// The USB serial session: scrambled frames, a line that can report its peer gone.
class SerialDevice final : public LinkDevice {
 public:
  explicit SerialDevice(std::shared_ptr<Link> link);
  bool bluetooth() const override { return false; }
  bool lineDisconnected() const override;

 protected:
  std::uint16_t handshakeLength() const override { return 4; }
  WriteLayout writeLayout(std::size_t length) const override;
  Error sendFailed(std::span<const std::uint8_t> payload, Error error) const override;
  void replyFailed(const Error& error) const override;
};

// The Bluetooth session: frames in the clear, every write a full flagged block, and a
// link that is aborted when a reply does not come.
class BluetoothDevice final : public LinkDevice {
 public:
  explicit BluetoothDevice(std::shared_ptr<Link> link);
  bool bluetooth() const override { return true; }
  bool lineDisconnected() const override { return false; }

 protected:
  std::uint16_t handshakeLength() const override { return 24; }
  WriteLayout writeLayout(std::size_t length) const override;
  Error sendFailed(std::span<const std::uint8_t> payload, Error error) const override;
  void replyFailed(const Error& error) const override;
};

}  // namespace cps
