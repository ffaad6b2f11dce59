// A D-Bus daemon of the test's own, standing in for the system bus, and the simulated
// radio serving a BlueZ-shaped Bluetooth service on it.
#pragma once

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "stdio_client.hpp"

namespace testing_support {

// A private message bus; while it lives, DBUS_SYSTEM_BUS_ADDRESS names it, for this
// process and the programs it starts.
class PrivateBus {
 public:
  PrivateBus() : daemon_("/usr/bin/dbus-daemon", {"--session", "--nofork", "--print-address=1"}) {
    auto address = daemon_.readLine(kReplyTimeout);
    if (!address || address->empty()) throw std::runtime_error("dbus-daemon did not print its address");
    address_ = *address;
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
  }
  ~PrivateBus() { ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS"); }

  const std::string& address() const { return address_; }

 private:
  ChildProcess daemon_;
  std::string address_;
};

// radio-sim --bluez on the private bus: the radio as a Bluetooth LE device.
inline std::vector<std::string> bluezRadioArgs(std::vector<std::string> extra = {}) {
  std::vector<std::string> args{"--bluez"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

}  // namespace testing_support
