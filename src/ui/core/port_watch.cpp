#include "cps/core/log.hpp"
#include "ui/core/app.hpp"

namespace ui {

void App::watchPorts(std::unique_ptr<cps::PortMonitor> monitor) {
  // The page reads the list again itself, through the enumerator that tests and the
  // demonstration replace.
  auto started = monitor->start([this] { (void)emit("portsChanged", Json::object()); });
  if (!started) {
    cps::logf("串口插拔监视不可用，串口列表需手动刷新：%v", started.error());
    return;
  }
  // A replaced monitor stops outside `mu`: stopping waits for its running call, which
  // may be waiting for `mu`.
  std::unique_ptr<cps::PortMonitor> previous;
  std::lock_guard lock(mu);
  previous = std::exchange(portMonitor, std::move(monitor));
}

}  // namespace ui
