#include "cps/platform/event_fd.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace cps {

EventFd::EventFd() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

EventFd::~EventFd() {
  if (fd_ >= 0) ::close(fd_);
}

void EventFd::signal() const {
  const std::uint64_t one = 1;
  // Only a counter at its maximum refuses, and that is signalled already.
  (void)!::write(fd_, &one, sizeof one);
}

void EventFd::drain() const {
  std::uint64_t count = 0;
  (void)!::read(fd_, &count, sizeof count);
}

}  // namespace cps
