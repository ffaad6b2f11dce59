/*
 * Opens a radio as a ready Link: connect, pick characteristics by UUID, subscribe, then tie
 * connection loss to the link's abort. The LinkSlot is made before connecting, since the
 * connection callback needs somewhere to report while no link exists. linkOver does the steps
 * after the connection and leaves disconnecting to Open when one fails. A loss during those steps
 * is remembered in the slot and aborts the link as soon as it is attached.
 */
#include <algorithm>
#include <cctype>
#include <functional>
#include <mutex>

#include "ble/transport.hpp"
#include "ble/uuids.hpp"
#include "cps/core/format.hpp"

namespace ble {

namespace {

// The link that a connection loss aborts. The loss may come before the link exists;
// the link then starts dead. Reached through the link's aborter, which the stack may
// keep and call on its own thread without keeping the link.
struct LinkSlot {
  std::mutex mu;
  std::function<void(cps::Error)> abort;
  bool lost = false;

  static cps::Error lostError() { return cps::Error::plain("电台断开了蓝牙连接"); }

  void connectionChanged(bool connected) {
    // A reconnection does not clear `lost`; a link that has lost its device stays dead.
    if (connected) return;
    std::function<void(cps::Error)> current;
    {
      std::lock_guard lock(mu);
      lost = true;
      current = abort;
    }
    // Called on a copy after unlocking, so the abort and the waiters it wakes never run under the
    // slot's lock.
    if (current) current(lostError());
  }

  void attach(Link& link) {
    bool alreadyLost = false;
    {
      // Storing the aborter and reading `lost` under one lock leaves no gap: a loss either came
      // before and is seen here, or comes later and finds the aborter.
      std::lock_guard lock(mu);
      abort = link.aborter();
      alreadyLost = lost;
    }
    if (alreadyLost) link.Abort(lostError());
  }
};

bool sameUuid(std::string_view a, std::string_view b) {
  // Sequences of different length compare unequal, so a short UUID does not match its 128-bit
  // form.
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

template <class T>
std::optional<T> withUuid(const std::vector<T>& items, std::string_view uuid) {
  auto found = std::ranges::find_if(items, [uuid](const T& item) { return sameUuid(item.uuid, uuid); });
  if (found == items.end()) return std::nullopt;
  return *found;
}

// Steps after the connection; the caller disconnects when they fail.
cps::Result<std::shared_ptr<Link>> linkOver(const cps::Context& ctx, const std::shared_ptr<Peripheral>& peripheral,
                                            LinkTiming timing) {
  auto services = peripheral->discoverServices(ctx);
  if (!services) return cps::fail(cps::errorf("发现蓝牙服务：%w", services.error()));

  LinkCharacteristics chosen;
  std::optional<Characteristic> write;
  std::optional<Characteristic> notify;
  // Without this service both options stay empty and end in the same error as missing
  // characteristics.
  if (auto programming = withUuid(*services, kProgrammingService)) {
    auto characteristics = peripheral->discoverCharacteristics(ctx, *programming);
    if (!characteristics) return cps::fail(cps::errorf("发现写频特征：%w", characteristics.error()));
    write = withUuid(*characteristics, kWriteCharacteristic);
    notify = withUuid(*characteristics, kNotifyCharacteristic);
  }
  if (auto battery = withUuid(*services, kBatteryService)) {
    // A device whose battery service cannot be read is still programmable.
    if (auto characteristics = peripheral->discoverCharacteristics(ctx, *battery)) {
      chosen.battery = withUuid(*characteristics, kBatteryLevel);
    }
  }
  if (!write || !notify) return cps::fail(cps::Error::plain("该设备没有 Talvex 的蓝牙写频特征"));
  chosen.write = *write;
  chosen.notify = *notify;

  // The link comes before the subscription because its inbox must be there to take the first
  // notification.
  auto link = std::make_shared<Link>(peripheral, chosen, timing);
  auto subscribed = peripheral->enableNotifications(ctx, chosen.notify, link->receiver());
  if (!subscribed) return cps::fail(cps::errorf("订阅电台蓝牙应答：%w", subscribed.error()));
  // The context may have ended while subscribing. The caller will get no link, so the subscription
  // is undone here and Open disconnects.
  if (auto live = ctx.err(); !live) {
    (void)peripheral->disableNotifications(chosen.notify);
    return cps::fail(live.error());
  }
  return link;
}

}  // namespace

cps::Result<std::shared_ptr<Link>> Open(const cps::Context& ctx, Central& central, const Device& device,
                                        LinkTiming timing) {
  CPS_TRY(ctx.err());
  if (!isDeviceAddress(device.address)) return cps::fail(cps::Error::plain("蓝牙地址格式无效"));
  // Shared with the callback, which the stack may still call after this function has returned.
  auto slot = std::make_shared<LinkSlot>();
  auto peripheral =
      central.connect(ctx, upperAddress(device.address), [slot](bool connected) { slot->connectionChanged(connected); });
  if (!peripheral) return cps::fail(cps::errorf("连接蓝牙设备：%w", peripheral.error()));
  auto link = linkOver(ctx, *peripheral, timing);
  if (!link) {
    (void)(*peripheral)->disconnect();
    return cps::fail(link.error());
  }
  slot->attach(**link);
  return link;
}

}  // namespace ble
