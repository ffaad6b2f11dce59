#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

#include "cps/core/context.hpp"
#include "cps/core/error.hpp"

namespace shell {

// Short-lived, one-time passes for the requests that cannot carry a header (an
// event stream opened by the browser). A pass is handed out only to an
// authenticated call and is good for one request within its lifetime.
class OneTimeTickets {
 public:
  OneTimeTickets(std::size_t capacity, std::chrono::milliseconds lifetime);

  // A new ticket; the oldest outstanding one is dropped once `capacity` are out.
  cps::Result<std::string> issue();
  // True, once, for an outstanding ticket that has not expired.
  bool redeem(std::string_view ticket);

 private:
  struct Ticket {
    std::string text;
    cps::Clock::time_point issued;
  };
  void dropExpired(cps::Clock::time_point now);

  const std::size_t capacity_;
  const std::chrono::milliseconds lifetime_;
  std::mutex mu_;
  std::deque<Ticket> outstanding_;
};

}  // namespace shell
