#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "cps/core/context.hpp"
#include "cps/core/error.hpp"
#include "cps/core/progress.hpp"
#include "cps/link/buffered_reader.hpp"
#include "cps/link/link.hpp"
#include "cps/maintenance/firmware_container.hpp"

// The radio's boot loader: it announces itself with ready frames, takes a connect with
// the application's version and then 256-byte blocks, each acknowledged.
namespace cps {

inline constexpr std::string_view kRequiredBootVersion = "8.01.10";
inline constexpr std::size_t kBootBlockBytes = 256;
inline constexpr int kBootBlockAttempts = 5;

namespace boot {
inline constexpr std::uint16_t kReady = 0x02C0;
inline constexpr std::uint16_t kBlock = 0x02C1;
inline constexpr std::uint16_t kAck = 0x02C2;
inline constexpr std::uint16_t kConnect = 0x02D8;
inline constexpr std::size_t kReadyBytes = 36;
inline constexpr std::size_t kAckBytes = 12;
inline constexpr std::size_t kConnectBytes = 24;
inline constexpr std::size_t kBlockBytes = 16 + kBootBlockBytes;
inline constexpr auto kReadyTimeout = std::chrono::seconds(10);
inline constexpr auto kProbeTimeout = std::chrono::seconds(4);
inline constexpr auto kAttemptTimeout = std::chrono::seconds(3);
inline constexpr auto kConnectSettle = std::chrono::milliseconds(180);
inline constexpr auto kBackOffStep = std::chrono::milliseconds(40);
}  // namespace boot

// One flashing session: ready → connected → blocks acknowledged in order.
class Bootloader {
 public:
  Bootloader(Link& link, std::unique_ptr<BufferedReader> reader, std::string version)
      : Version(std::move(version)), link_(&link), reader_(std::move(reader)) {}

  // Announces the application's version; no reply is read.
  Result<void> connect(std::string_view firmwareVersion);
  // Sends block `index` until it is acknowledged, at most five times.
  Result<void> WriteBlock(std::size_t index, std::span<const std::uint8_t> data);

  std::string Version;
  std::uint32_t Sequence = 0;
  std::size_t Total = 0;

 private:
  // How an attempt ended, and whether the block may be sent again.
  struct AttemptFailure {
    Error error;
    bool retry = true;
  };
  using AttemptResult = std::expected<void, AttemptFailure>;

  AttemptResult attempt(std::span<const std::uint8_t> frame, std::size_t index);
  AttemptResult awaitAck(std::size_t index, Clock::time_point writtenAt);

  Link* link_;
  std::unique_ptr<BufferedReader> reader_;
};

// The version text of a ready frame's 16-byte field; empty when there is none.
std::string parseBootVersion(std::span<const std::uint8_t> field);

// Waits (at most 10 s, or until the context's deadline) for a ready frame and returns
// the boot loader's version. Malformed and unrelated frames are skipped.
Result<std::string> readBootReady(const Context& ctx, Link& listener, BufferedReader& reader);

// Listens for a ready frame without sending anything.
Result<std::string> ProbeBootloaderContext(const Context& ctx, Link& listener);

// Waits for the ready frame that opens a session.
Result<Bootloader> OpenBootloaderContext(const Context& ctx, Link& link);

// What a flash reached: the boot loader's version once it was heard, and the outcome.
struct FlashOutcome {
  std::string bootVersion;
  Result<void> status;
};

// Sends the image block by block; the next block goes only after the acknowledgement
// of the one before.
FlashOutcome FlashFirmwareContext(const Context& ctx, Link& link, const Firmware* firmware,
                                  const ProgressCallback& progress);

}  // namespace cps
