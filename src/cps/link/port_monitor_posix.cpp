/*
 * Watches udev for serial devices on a background thread and calls the owner back. The thread
 * sleeps in poll on two descriptors, the udev monitor and an event that a stop request signals, so
 * it needs no timeout to end promptly. Destroying the monitor requests the stop and joins the
 * thread, so the callback must not destroy the monitor itself.
 */
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <stop_token>
#include <string_view>
#include <thread>

#include "cps/core/system_error.hpp"
#include "cps/link/port_monitor.hpp"
#include "cps/link/udev_handle.hpp"
#include "cps/platform/event_fd.hpp"

namespace cps {
namespace {

bool addsOrRemovesAPort(udev_device* device) {
  // The action can be null; other actions, such as "change", leave the set of ports as it was.
  const char* action = udev_device_get_action(device);
  if (action == nullptr) return false;
  const std::string_view what(action);
  return what == "add" || what == "remove";
}

// Device events of the "tty" subsystem, after udev has made (or removed) their nodes.
class UdevPortMonitor final : public PortMonitor {
 public:
  Result<void> start(std::function<void()> changed) override {
    // The thread stays joinable after watch has returned on its own, so a monitor starts
    // successfully at most once.
    if (watcher_.joinable()) return fail(Error::plain("串口监视已在运行"));
    if (wake_.fd() < 0) return fail(systemCallFailed("eventfd", "串口监视", errno));
    context_.reset(udev_new());
    if (!context_) return fail(Error::plain("无法打开 udev"));
    monitor_.reset(udev_monitor_new_from_netlink(context_.get(), "udev"));
    if (!monitor_ || udev_monitor_filter_add_match_subsystem_devtype(monitor_.get(), "tty", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor_.get()) < 0) {
      return fail(Error::plain("无法监视 udev 的 tty 设备事件"));
    }
    watcher_ = std::jthread([this, changed = std::move(changed)](std::stop_token stop) { watch(stop, changed); });
    return {};
  }

 private:
  void watch(const std::stop_token& stop, const std::function<void()>& changed) {
    // If the stop was requested before this registration, the callback runs right here and the
    // first poll returns at once.
    std::stop_callback wakeOnStop(stop, [this] { wake_.signal(); });
    std::array<pollfd, 2> ready{{{udev_monitor_get_fd(monitor_.get()), POLLIN, 0}, {wake_.fd(), POLLIN, 0}}};
    while (!stop.stop_requested()) {
      if (::poll(ready.data(), ready.size(), -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (ready[1].revents != 0) return;
      // A broken monitor descriptor would make every poll return immediately, so the thread ends
      // instead of spinning.
      if ((ready[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return;
      if ((ready[0].revents & POLLIN) == 0) continue;
      UdevHandle<udev_device> device(udev_monitor_receive_device(monitor_.get()));
      if (device && addsOrRemovesAPort(device.get())) changed();
    }
  }

  EventFd wake_;
  UdevHandle<udev> context_;
  UdevHandle<udev_monitor> monitor_;
  // Last, so that it stops before the members it uses go.
  std::jthread watcher_;
};

}  // namespace

std::unique_ptr<PortMonitor> systemPortMonitor() { return std::make_unique<UdevPortMonitor>(); }

}  // namespace cps
