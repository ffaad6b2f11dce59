#pragma once

namespace cps {

// A counter that one thread signals to wake another thread's poll on fd(): an eventfd
// on Linux, a manual-reset event object (its HANDLE) that a wait function takes on Windows.
class EventFd {
 public:
#if defined(_WIN32)
  using Handle = void*;
#else
  using Handle = int;
#endif

  // fd() is negative (null on Windows) when the system refused one.
  EventFd();
  ~EventFd();
  EventFd(const EventFd&) = delete;
  EventFd& operator=(const EventFd&) = delete;

  Handle fd() const { return fd_; }
  void signal() const;
  // Takes the signals so far, so that the next poll sleeps until a new one.
  void drain() const;

 private:
  Handle fd_;
};

}  // namespace cps
