/*
 * Wraps a manual-reset event that starts unsignalled; repeated signals before a drain merge into
 * one.
 */
#include "cps/platform/event_fd.hpp"

#include <windows.h>

namespace cps {

EventFd::EventFd() : fd_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

EventFd::~EventFd() {
  if (fd_ != nullptr) ::CloseHandle(fd_);
}

void EventFd::signal() const { ::SetEvent(fd_); }

void EventFd::drain() const { ::ResetEvent(fd_); }

}  // namespace cps
