#include "cps/link/port_monitor.hpp"

namespace cps {
namespace {

// Device arrival and removal reach a program as window messages, which this layer has no
// window for yet: starting fails, and the port list is then read again when the page asks.
class UnwatchedPorts final : public PortMonitor {
 public:
  Result<void> start(std::function<void()>) override {
    return fail(Error::plain("此版本不能监视串口的插拔"));
  }
};

}  // namespace

std::unique_ptr<PortMonitor> systemPortMonitor() { return std::make_unique<UnwatchedPorts>(); }

}  // namespace cps
