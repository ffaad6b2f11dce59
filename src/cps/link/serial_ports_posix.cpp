#include <dirent.h>
#include <unistd.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cps/link/serial_ports.hpp"
#include "cps/link/udev_handle.hpp"

namespace cps {
namespace {

std::string text(const char* value) { return value != nullptr ? std::string(value) : std::string(); }

std::string firstNonEmpty(std::initializer_list<std::string> candidates) {
  for (const std::string& candidate : candidates) {
    if (!candidate.empty()) return candidate;
  }
  return {};
}

std::string property(udev_device* device, const char* key) {
  return text(udev_device_get_property_value(device, key));
}

std::string attribute(udev_device* device, const char* name) {
  return device != nullptr ? text(udev_device_get_sysattr_value(device, name)) : std::string();
}

// The legacy 8250 driver registers a fixed number of ports whether or not a UART is
// behind them; they hang off its own platform device, real ones off PnP, PCI or ACPI.
bool isLegacy8250Placeholder(udev_device* device) {
  return text(udev_device_get_subsystem(device)) == "platform" && text(udev_device_get_sysname(device)) == "serial8250";
}

// Virtual terminals, the console and pseudo-terminals have no parent device; a
// hardware port has one bound to a driver.
bool backedByHardware(udev_device* tty) {
  bool bound = false;
  for (udev_device* device = udev_device_get_parent(tty); device != nullptr; device = udev_device_get_parent(device)) {
    if (isLegacy8250Placeholder(device)) return false;
    if (udev_device_get_driver(device) != nullptr) bound = true;
  }
  return bound;
}

std::optional<PortIdentity> identify(udev_device* tty) {
  const char* node = udev_device_get_devnode(tty);
  if (node == nullptr || !backedByHardware(tty)) return std::nullopt;
  auto path = normalizeCOMPort(node);
  if (!path || !isCharacterDevice(*path)) return std::nullopt;

  udev_device* usb = udev_device_get_parent_with_subsystem_devtype(tty, "usb", "usb_device");
  PortIdentity identity;
  identity.path = *path;
  identity.vid = attribute(usb, "idVendor");
  identity.pid = attribute(usb, "idProduct");
  identity.serial = firstNonEmpty({attribute(usb, "serial"), property(tty, "ID_SERIAL_SHORT")});
  identity.manufacturer = firstNonEmpty(
      {attribute(usb, "manufacturer"), property(tty, "ID_VENDOR_FROM_DATABASE"), property(tty, "ID_VENDOR")});
  identity.product =
      firstNonEmpty({attribute(usb, "product"), property(tty, "ID_MODEL_FROM_DATABASE"), property(tty, "ID_MODEL")});
  return identity;
}

struct CloseDir {
  void operator()(DIR* dir) const { closedir(dir); }
};

// The names of the ttys that may be serial ports. Most ttys are virtual (terminals,
// the console, ptmx): their class links point into the virtual part of the device
// tree, which tells them apart at one readlink each. A udev scan of every tty costs a
// thousand system calls, and the page lists the ports every second or so.
std::vector<std::string> nonVirtualTtys() {
  std::unique_ptr<DIR, CloseDir> dir(opendir("/sys/class/tty"));
  std::vector<std::string> names;
  if (!dir) return names;
  while (dirent* entry = readdir(dir.get())) {
    char target[512];
    const ssize_t length = readlinkat(dirfd(dir.get()), entry->d_name, target, sizeof target);
    if (length <= 0) continue;  // "." and "..", or no link
    if (std::string_view(target, static_cast<std::size_t>(length)).find("/devices/virtual/") != std::string_view::npos) {
      continue;
    }
    names.emplace_back(entry->d_name);
  }
  return names;
}

class UdevPortEnumerator final : public PortEnumerator {
 public:
  std::vector<SerialPort> list() override {
    UdevHandle<udev> context(udev_new());
    if (!context) return {};
    std::vector<SerialPort> ports;
    for (const std::string& name : nonVirtualTtys()) {
      UdevHandle<udev_device> tty(udev_device_new_from_subsystem_sysname(context.get(), "tty", name.c_str()));
      if (!tty) continue;
      if (auto identity = identify(tty.get())) ports.push_back(describePort(*identity));
    }
    return finishPortList(std::move(ports));
  }
};

}  // namespace

std::shared_ptr<PortEnumerator> systemPortEnumerator() { return std::make_shared<UdevPortEnumerator>(); }

}  // namespace cps
