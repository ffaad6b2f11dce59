#pragma once

namespace cps {

// A counter that one thread signals to wake another thread's poll on fd().
class EventFd {
 public:
  // fd() is negative when the system refused one.
  EventFd();
  ~EventFd();
  EventFd(const EventFd&) = delete;
  EventFd& operator=(const EventFd&) = delete;

  int fd() const { return fd_; }
  void signal() const;
  // Takes the signals so far, so that the next poll sleeps until a new one.
  void drain() const;

 private:
  int fd_;
};

}  // namespace cps
