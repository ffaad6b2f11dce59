#include "cps/session/radio.hpp"

#include <algorithm>
#include <chrono>
#include <optional>

#include "cps/core/format.hpp"
#include "cps/link/frame.hpp"
#include "cps/core/random.hpp"

namespace cps {
namespace {

constexpr auto kExchangeTimeout = std::chrono::seconds(3);

constexpr std::size_t kHandshakeRequestSize = 28;
constexpr std::size_t kHandshakeReplySize = 56;
constexpr std::size_t kBlockRequestHeader = 16;
constexpr std::size_t kReadReplyHeader = 12;
constexpr std::size_t kWriteReplySize = 8;
constexpr std::size_t kBluetoothWriteSize = kBlockRequestHeader + kMaxBlock;

struct BlockMessages {
  std::string_view badLength;
  std::string_view outsideWindow;
};
constexpr BlockMessages kReadMessages{"读取长度必须在 1..%d B", "读取地址 0x%06X..0x%06X 超出 CPS 窗口"};
constexpr BlockMessages kWriteMessages{"写入长度必须在 1..%d B", "写入地址 0x%06X..0x%06X 超出 CPS 窗口"};

std::int64_t lastAddress(std::uint32_t address, std::size_t length) {
  return static_cast<std::int64_t>(address) + static_cast<std::int64_t>(length) - 1;
}

bool endsWithin(std::uint32_t address, std::size_t length, std::size_t limit) {
  return static_cast<std::uint64_t>(address) + length <= limit;
}

std::optional<Error> checkBlock(std::uint32_t address, std::size_t length, const BlockMessages& messages) {
  if (length < 1 || length > kMaxBlock) return errorf(messages.badLength, kMaxBlock);
  if (!endsWithin(address, length, kWindowSize)) {
    return errorf(messages.outsideWindow, address, lastAddress(address, length));
  }
  return std::nullopt;
}

bool overlapsProtected(std::uint32_t address, std::size_t length) {
  return address <= kProtectedLast && static_cast<std::uint64_t>(address) + length > kProtectedFirst;
}

std::uint32_t unixSecondsLow32() {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return static_cast<std::uint32_t>(seconds.count());
}

}  // namespace

Result<std::shared_ptr<Radio>> Radio::openRadio(std::shared_ptr<Link> link, bool bluetooth) {
  std::shared_ptr<Radio> radio(new Radio());
  radio->link_ = std::move(link);
  radio->bluetooth_ = bluetooth;
  radio->reader_ = std::make_unique<BufferedReader>(*radio->link_);
  CPS_TRY(radio->handshake());
  return radio;
}

Result<std::shared_ptr<Radio>> Radio::OpenRadio(std::shared_ptr<Link> link) {
  auto radio = openRadio(std::move(link), false);
  if (!radio) return fail(errorf("应用握手失败，请正常开机后接入机身 USB：%w", radio.error()));
  return radio;
}

Result<std::shared_ptr<Radio>> Radio::OpenBluetoothRadio(std::shared_ptr<Link> link) {
  auto radio = openRadio(std::move(link), true);
  if (!radio) return fail(errorf("蓝牙握手失败，请确认手台已进入蓝牙写频页：%w", radio.error()));
  const Radio& opened = **radio;
  if (!isWriteCapableVersion(opened.Version) || opened.ParamsVersion != 0) {
    return fail(errorf("该蓝牙设备的应用版本 %q 或参数版本 %d 尚未适配", opened.Version, opened.ParamsVersion));
  }
  return radio;
}

std::shared_ptr<Radio> Radio::OpenOffline(Bytes image, std::string version) {
  std::shared_ptr<Radio> radio(new Radio());
  radio->memory_ = std::move(image);
  radio->Version = std::move(version);
  radio->access_.CanWrite = true;
  radio->Offline = true;
  return radio;
}

Result<void> Radio::handshake() {
  auto random = randomBytes(4);
  if (!random) return fail(random.error());
  Session = ConstLeView(*random).u32(0);

  std::array<std::uint8_t, kHandshakeRequestSize> payload{};
  LeView request(payload);
  request.setU16(0, command::kHandshake);
  request.setU16(2, bluetooth_ ? 24 : 4);
  request.setU32(4, Session);
  request.setU32(8, unixSecondsLow32());

  auto reply = this->request(payload, command::kHandshakeReply);
  if (!reply) return fail(reply.error());
  if (reply->size() != kHandshakeReplySize) return fail(errorf("应用握手长度异常 %d B", reply->size()));

  ConstLeView fields(*reply);
  Version = normalizeVersionField(fields.bytes().subspan(4, 16));
  const std::uint8_t passwordValid = fields.u8(20);
  StartLockFlag = fields.u8(21);
  ParamsVersion = fields.u8(22);
  std::ranges::copy(fields.bytes().subspan(24, challenge_.size()), challenge_.begin());
  setAccess({.PasswordValid = passwordValid,
             .Authenticated = passwordValid == 0,
             .CanWrite = isWriteCapableVersion(Version) && passwordValid == 0});
  return {};
}

Result<Bytes> Radio::request(std::span<const std::uint8_t> payload, std::uint16_t expectedReply) {
  CPS_TRY(send(payload));
  return awaitReply(expectedReply);
}

Result<void> Radio::send(std::span<const std::uint8_t> payload) {
  CPS_TRY(link_->SetDeadline(Clock::now() + kExchangeTimeout));
  if (auto r = writeFrame(payload, !bluetooth_); !r) {
    if (bluetooth_) return fail(errorf("发送 0x%04X：%w", ConstLeView(payload).u16(0), r.error()));
    return fail(r.error());
  }
  return {};
}

Result<void> Radio::writeFrame(std::span<const std::uint8_t> payload, bool scrambled) {
  encodeFrameInto(frame_, payload, scrambled);
  return writeWholeFrame(*link_, frame_);
}

Result<Bytes> Radio::awaitReply(std::uint16_t expectedReply) {
  const std::size_t maxPayload = bluetooth_ ? kBluetoothMaxPayload : kSerialMaxPayload;
  for (;;) {
    auto reply = readFrame(*reader_, !bluetooth_, maxPayload);
    if (!reply) {
      if (Abortable* abortable = bluetooth_ ? link_->abortable() : nullptr) abortable->Abort(reply.error());
      return fail(errorf("等待 0x%04X：%w", expectedReply, reply.error()));
    }
    if (ConstLeView(*reply).u16(0) == expectedReply) return reply;
  }
}

Access Radio::access() const {
  std::lock_guard lock(accessMu_);
  return access_;
}

void Radio::setAccess(const Access& access) {
  std::lock_guard lock(accessMu_);
  access_ = access;
}

Result<void> Radio::ensureReadAccess() const {
  const Access now = access();
  if (Offline || now.PasswordValid == 0 || now.Authenticated) return {};
  if (now.PasswordValid == 1) {
    return fail(Error::coded("auth_required", "设备已设置编程密码，请先在“安全与密码”页完成认证"));
  }
  return fail(Error::coded("unknown_access_state",
                           formatMessage("设备返回未知的密码访问状态 0x%02X；不会发送猜测密码", now.PasswordValid)));
}

Result<Bytes> Radio::ReadBlock(std::uint32_t address, std::size_t length) {
  if (auto invalid = checkBlock(address, length, kReadMessages)) return fail(*invalid);
  if (Offline) return readMemory(address, length);
  CPS_TRY(ensureReadAccess());

  std::array<std::uint8_t, kBlockRequestHeader> payload{};
  LeView request(payload);
  request.setU16(0, command::kRead);
  request.setU16(2, 12);
  request.setU32(4, address);
  request.setU16(8, static_cast<std::uint16_t>(length));
  request.setU32(12, Session);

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

Result<void> Radio::WriteBlock(std::uint32_t address, std::span<const std::uint8_t> data) {
  if (const Access now = access(); !now.CanWrite) {
    if (live() && now.PasswordValid == 1 && !now.Authenticated) {
      return fail(Error::coded("auth_required", "设备已设置编程密码，认证成功后才允许写频"));
    }
    return fail(Error::plain("当前应用版本或访问状态不允许写频"));
  }
  if (auto invalid = checkBlock(address, data.size(), kWriteMessages)) return fail(*invalid);
  if (overlapsProtected(address, data.size())) {
    return fail(Error::coded("protected_region", "0x17000..0x18FFF 密码/受保护区域只能使用专用凭据流程写入"));
  }
  return storeBlock(address, data);
}

Result<void> Radio::writeRawBlock(std::uint32_t address, std::span<const std::uint8_t> data) {
  if (!access().CanWrite) return fail(Error::plain("当前应用版本或访问状态不允许写入"));
  // The request layout holds at most one block; keep raw writes to the same limits.
  if (auto invalid = checkBlock(address, data.size(), kWriteMessages)) return fail(*invalid);
  return storeBlock(address, data);
}

Result<void> Radio::storeBlock(std::uint32_t address, std::span<const std::uint8_t> data) {
  if (Offline) {
    auto stored = writeMemory(address, data);
    if (stored) blockWritesSent_ += 1;
    return stored;
  }

  std::array<std::uint8_t, kBluetoothWriteSize> buffer{};
  const std::size_t size = bluetooth_ ? kBluetoothWriteSize : kBlockRequestHeader + data.size();
  LeView request{std::span(buffer).first(size)};
  request.setU16(0, command::kWrite);
  request.setU16(2, static_cast<std::uint16_t>(bluetooth_ ? kBluetoothWriteSize - 4 : 12));
  request.setU32(4, address);
  request.setU16(8, static_cast<std::uint16_t>(data.size()));
  request.setU8(10, bluetooth_ ? 1 : 0);
  request.setU32(12, Session);
  std::ranges::copy(data, buffer.begin() + kBlockRequestHeader);

  CPS_TRY(send(request.bytes()));
  // From here the radio may have stored the block, whether or not its reply comes.
  blockWritesSent_ += 1;
  auto reply = awaitReply(command::kWriteReply);
  if (!reply) return fail(reply.error());
  if (reply->size() != kWriteReplySize || ConstLeView(*reply).u32(4) != address) {
    return fail(errorf("写入 0x%06X 应答地址或长度不符", address));
  }
  return {};
}

Result<Bytes> Radio::readMemory(std::uint32_t address, std::size_t length) const {
  if (!memory_) return fail(Error::plain("内存电台未初始化"));
  if (length == 0 || !endsWithin(address, length, memory_->size())) {
    return fail(errorf("内存读取 0x%06X..0x%06X 越界", address, lastAddress(address, length)));
  }
  auto first = memory_->begin() + address;
  return Bytes(first, first + static_cast<std::ptrdiff_t>(length));
}

Result<void> Radio::writeMemory(std::uint32_t address, std::span<const std::uint8_t> data) {
  if (!memory_) return fail(Error::plain("内存电台未初始化"));
  if (!access().CanWrite) return fail(Error::plain("当前离线工程不允许写入"));
  if (data.empty() || !endsWithin(address, data.size(), memory_->size())) {
    return fail(errorf("内存写入 0x%06X..0x%06X 越界", address, lastAddress(address, data.size())));
  }
  const auto target = std::span(*memory_).subspan(address, data.size());
  if (std::ranges::equal(data, target)) return {};
  std::ranges::copy(data, target.begin());
  memoryChanges_.fetch_add(1);
  return {};
}

Result<void> Radio::Reboot() {
  if (!RebootSupported()) {
    return fail(Error::coded("reboot_unsupported", live() ? "当前应用版本不在已验证的 0x05DD 重启命令范围内"
                                                          : "离线 DAT 工程没有可重启的电台"));
  }
  if (auto r = link_->SetDeadline(Clock::now() + kExchangeTimeout); !r) {
    return fail(errorf("设置重启命令发送超时：%w", r.error()));
  }
  std::array<std::uint8_t, 4> payload{};
  LeView(payload).setU16(0, command::kReboot);
  if (auto r = writeFrame(payload, true); !r) return fail(errorf("发送重启命令：%w", r.error()));
  return {};
}

std::span<const std::uint8_t> Radio::memory() const {
  if (!memory_) return {};
  return *memory_;
}

}  // namespace cps
