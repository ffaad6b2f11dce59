#include "cps/session/link_device.hpp"

#include <algorithm>
#include <array>
#include <chrono>

#include "cps/core/format.hpp"
#include "cps/core/random.hpp"
#include "cps/core/secret.hpp"
#include "cps/link/frame.hpp"
#include "cps/session/radio.hpp"

namespace cps {
namespace {

constexpr auto kExchangeTimeout = std::chrono::seconds(3);

constexpr std::size_t kHandshakeRequestSize = 28;
constexpr std::size_t kReadReplyHeader = 12;
constexpr std::size_t kWriteReplySize = 8;

std::uint32_t unixSecondsLow32() {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return static_cast<std::uint32_t>(seconds.count());
}

}  // namespace

LinkDevice::LinkDevice(std::shared_ptr<Link> link, bool scrambled, std::size_t maxPayload)
    : link_(std::move(link)),
      reader_(std::make_unique<BufferedReader>(*link_)),
      scrambled_(scrambled),
      maxPayload_(maxPayload) {}

Result<Bytes> LinkDevice::handshake() {
  CPS_ASSIGN_OR_RETURN(auto&& random, randomBytes(4));
  session_ = ConstLeView(random).u32(0);

  std::array<std::uint8_t, kHandshakeRequestSize> payload{};
  LeView request(payload);
  request.setU16(0, command::kHandshake);
  request.setU16(2, handshakeLength());
  request.setU32(4, session_);
  request.setU32(8, unixSecondsLow32());
  return this->request(payload, command::kHandshakeReply);
}

Result<Bytes> LinkDevice::request(std::span<const std::uint8_t> payload, std::uint16_t expectedReply) {
  CPS_TRY(send(payload));
  return awaitReply(expectedReply);
}

Result<void> LinkDevice::send(std::span<const std::uint8_t> payload) {
  CPS_TRY(link_->SetDeadline(Clock::now() + kExchangeTimeout));
  if (auto r = writeFrame(payload); !r) return fail(sendFailed(payload, r.error()));
  return {};
}

Result<void> LinkDevice::writeFrame(std::span<const std::uint8_t> payload) {
  encodeFrameInto(frame_, payload, scrambled_);
  return writeWholeFrame(*link_, frame_);
}

Result<Bytes> LinkDevice::awaitReply(std::uint16_t expectedReply) {
  for (;;) {
    auto reply = readFrame(*reader_, scrambled_, maxPayload_);
    if (!reply) {
      replyFailed(reply.error());
      return fail(errorf("等待 0x%04X：%w", expectedReply, reply.error()));
    }
    if (ConstLeView(*reply).u16(0) == expectedReply) return reply;
  }
}

void LinkDevice::wipeLastFrame() { wipe(frame_); }

Result<Bytes> LinkDevice::readBlock(std::uint32_t address, std::size_t length) {
  std::array<std::uint8_t, kBlockRequestHeader> payload{};
  LeView request(payload);
  request.setU16(0, command::kRead);
  request.setU16(2, 12);
  request.setU32(4, address);
  request.setU16(8, static_cast<std::uint16_t>(length));
  request.setU32(12, session_);

  auto reply = this->request(payload, command::kReadReply);
  if (!reply) return reply;
  const std::size_t expected = length + kReadReplyHeader;
  if (reply->size() != expected) {
    return fail(errorf("读取 0x%06X 应答长度 %d B，预期 %d B", address, reply->size(), expected));
  }
  ConstLeView fields(*reply);
  if (fields.u32(4) != address || fields.u16(8) != length) return fail(errorf("读取 0x%06X 应答地址或长度不符", address));
  reply->erase(reply->begin(), reply->begin() + kReadReplyHeader);
  return reply;
}

Result<void> LinkDevice::writeBlock(std::uint32_t address, std::span<const std::uint8_t> data) {
  std::array<std::uint8_t, kBlockRequestHeader + kMaxBlock> buffer{};
  const WriteLayout layout = writeLayout(data.size());
  LeView request{std::span(buffer).first(layout.size)};
  request.setU16(0, command::kWrite);
  request.setU16(2, layout.inner);
  request.setU32(4, address);
  request.setU16(8, static_cast<std::uint16_t>(data.size()));
  request.setU8(10, layout.flag);
  request.setU32(12, session_);
  std::ranges::copy(data, buffer.begin() + kBlockRequestHeader);

  CPS_TRY(send(request.bytes()));
  // From here the radio may have stored the block, whether or not its reply comes.
  blockWritesSent_ += 1;
  CPS_ASSIGN_OR_RETURN(auto&& reply, awaitReply(command::kWriteReply));
  if (reply.size() != kWriteReplySize || ConstLeView(reply).u32(4) != address) {
    return fail(errorf("写入 0x%06X 应答地址或长度不符", address));
  }
  return {};
}

Result<void> LinkDevice::reboot() {
  if (auto r = link_->SetDeadline(Clock::now() + kExchangeTimeout); !r) {
    return fail(errorf("设置重启命令发送超时：%w", r.error()));
  }
  std::array<std::uint8_t, 4> payload{};
  LeView(payload).setU16(0, command::kReboot);
  if (auto r = writeFrame(payload); !r) return fail(errorf("发送重启命令：%w", r.error()));
  return {};
}

}  // namespace cps
