/*
 * Talks to the radio's bootloader over a framed link: it waits for the ready frame, announces the
 * firmware version and writes numbered blocks. OpenBootloaderContext yields the Bootloader, on
 * which connect comes before WriteBlock. Each block is sent and then awaited until its
 * acknowledgement arrives, with repeats after failures that allow them. Total and Sequence are
 * shared by all blocks: they go into every block frame, and acknowledgements are matched against
 * Sequence.
 */
#include "cps/maintenance/bootloader.hpp"

#include <algorithm>
#include <thread>

#include "cps/core/format.hpp"
#include "cps/link/frame.hpp"
#include "cps/session/radio.hpp"
#include "cps/core/utf8.hpp"

namespace cps {
namespace {

constexpr std::uint16_t kReadyInnerLength = 32;
constexpr std::size_t kReadyVersionOffset = 20;
constexpr std::size_t kVersionFieldBytes = 16;
// Listening wakes this often to notice a cancelled context.
constexpr auto kListenSlice = std::chrono::milliseconds(100);

bool isReadyFrame(ConstLeView frame) {
  // The size is tested first, so the fixed offsets are read only from a frame of the expected
  // length.
  return frame.size() == boot::kReadyBytes && frame.u16(0) == boot::kReady && frame.u16(2) == kReadyInnerLength;
}

}  // namespace

std::string parseBootVersion(std::span<const std::uint8_t> field) {
  std::string text = normalizeVersionField(field);
  // Drops a leading "BL" in either case and the space around what follows: "BL 1.02" gives "1.02".
  // A bare "BL" gives an empty text, which readBootReady refuses.
  if (text.size() >= 2 && (text[0] == 'B' || text[0] == 'b') && (text[1] == 'L' || text[1] == 'l')) {
    text = std::string(utf8::trimWhiteSpace(std::string_view(text).substr(2)));
  }
  return text;
}

Result<std::string> readBootReady(const Context& ctx, Link& listener, BufferedReader& reader) {
  auto deadline = Clock::now() + boot::kReadyTimeout;
  // The context can shorten the wait but not lengthen it.
  if (auto limit = ctx.deadline(); limit && *limit < deadline) deadline = *limit;
  for (;;) {
    CPS_TRY(ctx.err());
    CPS_TRY(listener.SetDeadline(std::min(deadline, Clock::now() + kListenSlice)));
    auto frame = readFrame(reader, true, kSerialMaxPayload);
    if (!frame) {
      // Damaged frames are skipped without a look at the clock; once the overall deadline has
      // passed, the next read runs into it.
      if (frame.error().is(ErrorKind::Frame)) continue;
      // Only the listening slice has run out here, not the whole wait, so the loop goes round to
      // check the context again.
      if (frame.error().is(ErrorKind::Deadline) && Clock::now() < deadline) continue;
      return fail(errorf("未收到 BL 0x%04X 就绪帧，请关机后按住 PTT 再开机：%w", boot::kReady, frame.error()));
    }
    ConstLeView view(*frame);
    if (!isReadyFrame(view)) continue;
    std::string version = parseBootVersion(view.bytes().subspan(kReadyVersionOffset, kVersionFieldBytes));
    if (version.empty()) return fail(errorf("BL 就绪帧没有可识别的版本号"));
    return version;
  }
}

Result<std::string> ProbeBootloaderContext(const Context& ctx, Link& listener) {
  // This reader ends with the call, together with any bytes it has buffered past the ready frame.
  BufferedReader reader(listener);
  return readBootReady(ctx, listener, reader);
}

Result<Bootloader> OpenBootloaderContext(const Context& ctx, Link& link) {
  // The same reader is handed on to the Bootloader, so bytes already buffered behind the ready
  // frame are not lost to later reads. The link must outlive the returned object.
  auto reader = std::make_unique<BufferedReader>(link, BufferedReader::kDefaultSize);
  CPS_ASSIGN_OR_RETURN(auto&& version, readBootReady(ctx, link, *reader));
  return Bootloader(link, std::move(reader), std::move(version));
}

Result<void> Bootloader::connect(std::string_view firmwareVersion) {
  if (!flashVersionCompatible(firmwareVersion)) {
    return fail(errorf("BL 只接受 8.01.x 应用，当前升级包版本为 %s", firmwareVersion));
  }
  Bytes payload(boot::kConnectBytes, 0);
  LeView view(payload);
  view.setU16(0, boot::kConnect);
  view.setU16(2, static_cast<std::uint16_t>(boot::kConnectBytes));
  view.setRaw(4, kVersionFieldBytes, firmwareVersion);
  CPS_TRY(link_->SetDeadline(Clock::now() + boot::kAttemptTimeout));
  Bytes frame = encodeFrame(payload, true);
  auto written = link_->Write(frame);
  if (!written) return fail(errorf("提交 BL 连接帧：%w", written.error()));
  if (*written != frame.size()) return fail(errorf("短写：只写出 %d/%d B", *written, frame.size()));
  // No reply is awaited: success means that the frame was written in full and the settling time
  // has passed, not that the bootloader agreed.
  std::this_thread::sleep_for(boot::kConnectSettle);
  return {};
}

Result<void> Bootloader::WriteBlock(std::size_t index, std::span<const std::uint8_t> data) {
  if (data.size() != kBootBlockBytes) return fail(errorf("BL 数据块必须为 %d B", kBootBlockBytes));
  // Total must be set before the first block; while it is 0 every index is refused.
  if (index >= Total) return fail(errorf("BL 数据块序号 %d 超出总数 %d", index, Total));

  Bytes payload(boot::kBlockBytes, 0);
  LeView view(payload);
  view.setU16(0, boot::kBlock);
  view.setU16(2, static_cast<std::uint16_t>(boot::kBlockBytes));
  view.setU32(4, Sequence);
  view.setU16(8, static_cast<std::uint16_t>(index));
  view.setU16(10, static_cast<std::uint16_t>(Total));
  view.setU16(12, static_cast<std::uint16_t>(kBootBlockBytes));
  std::ranges::copy(data, payload.begin() + 16);
  // Encoded once, so every attempt sends identical bytes with the same sequence and index.
  const Bytes frame = encodeFrame(payload, true);

  std::optional<Error> last;
  for (int n = 1; n <= kBootBlockAttempts; ++n) {
    auto r = attempt(frame, index);
    if (r) return {};
    // A refusal by the bootloader comes with `retry` false and ends the write at once.
    if (!r.error().retry) return fail(r.error().error);
    last = r.error().error;
    // The pause grows by one step with each failure, 1 step after the first and 2 after the
    // second, with none after the last.
    if (n < kBootBlockAttempts) std::this_thread::sleep_for(n * boot::kBackOffStep);
  }
  return fail(errorf("第 %d/%d 块在 %d 次尝试后仍未确认：%w", index + 1, Total, kBootBlockAttempts, *last));
}

Bootloader::AttemptResult Bootloader::attempt(std::span<const std::uint8_t> frame, std::size_t index) {
  // Taken before the write, so a single timeout covers both sending and waiting.
  const auto writtenAt = Clock::now();
  if (auto r = link_->SetDeadline(writtenAt + boot::kAttemptTimeout); !r) return std::unexpected(AttemptFailure{r.error()});
  if (auto r = writeWholeFrame(*link_, frame); !r) return std::unexpected(AttemptFailure{r.error()});
  return awaitAck(index, writtenAt);
}

Bootloader::AttemptResult Bootloader::awaitAck(std::size_t index, Clock::time_point writtenAt) {
  for (;;) {
    auto frame = readFrame(*reader_, true, kSerialMaxPayload);
    if (!frame) {
      if (frame.error().is(ErrorKind::Frame)) continue;
      return std::unexpected(AttemptFailure{frame.error()});
    }
    ConstLeView ack(*frame);
    if (ack.size() < 2 || ack.u16(0) != boot::kAck || ack.size() != boot::kAckBytes) continue;
    const std::uint32_t sequence = ack.u32(4);
    const std::size_t ackIndex = ack.u16(8);
    // The status is read before the index and sequence, so a refusal ends the wait whichever block
    // it names.
    if (const std::uint8_t status = ack.u8(10); status != 0) {
      return std::unexpected(AttemptFailure{
          errorf("BL 拒绝第 %d/%d 块，状态 %d，序号 0x%08X", index + 1, Total, status, sequence), false});
    }
    // A late acknowledgement of an earlier attempt at this block matches too; if a second one
    // follows, the wait for the next block passes over it.
    if (ackIndex == index && sequence == Sequence) return {};
    // Acknowledgements of earlier blocks are passed over while the attempt lasts.
    if (Clock::now() - writtenAt >= boot::kAttemptTimeout) {
      return std::unexpected(
          AttemptFailure{errorf("BL 回执序号或块号不符：块 %d/%d，序号 0x%08X", ackIndex, index, sequence)});
    }
  }
}

}  // namespace cps
