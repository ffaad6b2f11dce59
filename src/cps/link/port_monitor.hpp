#pragma once

#include <functional>
#include <memory>

#include "cps/core/error.hpp"

namespace cps {

// Tells when a serial port appears or goes away, so that a port list can be read again
// at that moment instead of on a timer.
class PortMonitor {
 public:
  // Stops watching; no call of `changed` runs once it has returned.
  virtual ~PortMonitor() = default;
  // Calls `changed` on the monitor's own thread after each port that appears or goes
  // away. Fails when the system cannot be watched; then nothing is ever called.
  virtual Result<void> start(std::function<void()> changed) = 0;
};

// The system's monitor (udev on Linux).
std::unique_ptr<PortMonitor> systemPortMonitor();

}  // namespace cps
