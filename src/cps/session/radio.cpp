#include "cps/session/radio.hpp"

#include <algorithm>
#include <optional>

#include "cps/core/format.hpp"
#include "cps/session/block_range.hpp"
#include "cps/session/link_device.hpp"
#include "cps/session/memory_device.hpp"

namespace cps {
namespace {

constexpr std::size_t kHandshakeReplySize = 56;

struct BlockMessages {
  std::string_view badLength;
  std::string_view outsideWindow;
};
constexpr BlockMessages kReadMessages{"读取长度必须在 1..%d B", "读取地址 0x%06X..0x%06X 超出 CPS 窗口"};
constexpr BlockMessages kWriteMessages{"写入长度必须在 1..%d B", "写入地址 0x%06X..0x%06X 超出 CPS 窗口"};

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

}  // namespace

Result<std::shared_ptr<Radio>> Radio::openLive(std::unique_ptr<LinkDevice> device) {
  CPS_ASSIGN_OR_RETURN(auto&& reply, device->handshake());
  const std::uint32_t session = device->session();
  std::shared_ptr<Radio> radio(new Radio(std::move(device)));
  radio->session_ = session;
  CPS_TRY(radio->acceptHandshake(reply));
  return radio;
}

Result<std::shared_ptr<Radio>> Radio::OpenRadio(std::shared_ptr<Link> link) {
  auto radio = openLive(std::make_unique<SerialDevice>(std::move(link)));
  if (!radio) return fail(errorf("应用握手失败，请正常开机后接入机身 USB：%w", radio.error()));
  return radio;
}

Result<std::shared_ptr<Radio>> Radio::OpenBluetoothRadio(std::shared_ptr<Link> link) {
  auto radio = openLive(std::make_unique<BluetoothDevice>(std::move(link)));
  if (!radio) return fail(errorf("蓝牙握手失败，请确认手台已进入蓝牙写频页：%w", radio.error()));
  const Radio& opened = **radio;
  if (!isWriteCapableVersion(opened.version()) || opened.paramsVersion() != 0) {
    return fail(errorf("该蓝牙设备的应用版本 %q 或参数版本 %d 尚未适配", opened.version(), opened.paramsVersion()));
  }
  return radio;
}

std::shared_ptr<Radio> Radio::OpenOffline(Bytes image, std::string version) {
  std::shared_ptr<Radio> radio(new Radio(std::make_unique<MemoryDevice>(std::move(image))));
  radio->version_ = std::move(version);
  radio->access_.CanWrite = true;
  return radio;
}

Result<void> Radio::acceptHandshake(std::span<const std::uint8_t> reply) {
  if (reply.size() != kHandshakeReplySize) return fail(errorf("应用握手长度异常 %d B", reply.size()));

  ConstLeView fields(reply);
  version_ = normalizeVersionField(fields.bytes().subspan(4, 16));
  const std::uint8_t passwordValid = fields.u8(20);
  startLockFlag_ = fields.u8(21);
  paramsVersion_ = fields.u8(22);
  std::ranges::copy(fields.bytes().subspan(24, challenge_.size()), challenge_.begin());
  setAccess({.PasswordValid = passwordValid,
             .Authenticated = passwordValid == 0,
             .CanWrite = isWriteCapableVersion(version_) && passwordValid == 0});
  return {};
}

Result<Bytes> Radio::request(std::span<const std::uint8_t> payload, std::uint16_t expectedReply) {
  return device_->request(payload, expectedReply);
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
  if (offline() || now.PasswordValid == 0 || now.Authenticated) return {};
  if (now.PasswordValid == 1) {
    return fail(Error::coded(ErrorCode::AuthRequired, "设备已设置编程密码，请先在“安全与密码”页完成认证"));
  }
  return fail(Error::coded(ErrorCode::UnknownAccessState,
                           formatMessage("设备返回未知的密码访问状态 0x%02X；不会发送猜测密码", now.PasswordValid)));
}

Result<Bytes> Radio::ReadBlock(std::uint32_t address, std::size_t length) {
  if (auto invalid = checkBlock(address, length, kReadMessages)) return fail(*invalid);
  CPS_TRY(ensureReadAccess());
  return device_->readBlock(address, length);
}

Result<void> Radio::WriteBlock(std::uint32_t address, std::span<const std::uint8_t> data) {
  if (const Access now = access(); !now.CanWrite) {
    if (live() && now.PasswordValid == 1 && !now.Authenticated) {
      return fail(Error::coded(ErrorCode::AuthRequired, "设备已设置编程密码，认证成功后才允许写频"));
    }
    return fail(Error::plain("当前应用版本或访问状态不允许写频"));
  }
  if (auto invalid = checkBlock(address, data.size(), kWriteMessages)) return fail(*invalid);
  if (overlapsProtected(address, data.size())) {
    return fail(Error::coded(ErrorCode::ProtectedRegion, "0x17000..0x18FFF 密码/受保护区域只能使用专用凭据流程写入"));
  }
  return device_->writeBlock(address, data);
}

Result<void> Radio::writeRawBlock(std::uint32_t address, std::span<const std::uint8_t> data) {
  if (!access().CanWrite) return fail(Error::plain("当前应用版本或访问状态不允许写入"));
  // The request layout holds at most one block; keep raw writes to the same limits.
  if (auto invalid = checkBlock(address, data.size(), kWriteMessages)) return fail(*invalid);
  return device_->writeBlock(address, data);
}

Result<void> Radio::Reboot() {
  if (live() && !RebootSupported()) {
    return fail(Error::coded(ErrorCode::RebootUnsupported, "当前应用版本不在已验证的 0x05DD 重启命令范围内"));
  }
  return device_->reboot();
}

}  // namespace cps
