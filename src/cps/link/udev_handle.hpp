#pragma once

#include <libudev.h>

#include <memory>

namespace cps {

// Drops the reference that a libudev object was handed out with.
struct UdevRelease {
  void operator()(udev* context) const { udev_unref(context); }
  void operator()(udev_enumerate* enumeration) const { udev_enumerate_unref(enumeration); }
  void operator()(udev_monitor* monitor) const { udev_monitor_unref(monitor); }
  void operator()(udev_device* device) const { udev_device_unref(device); }
};

template <class T>
using UdevHandle = std::unique_ptr<T, UdevRelease>;

}  // namespace cps
