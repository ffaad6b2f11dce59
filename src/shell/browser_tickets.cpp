/*
 * Hands out random one-time passes and redeems them; both paths hold the same mutex and purge
 * expired entries before they search or grow the queue, whose front is the entry queued longest.
 */
#include "shell/browser_tickets.hpp"

#include <algorithm>

#include "shell/browser_guard.hpp"

namespace shell {

OneTimeTickets::OneTimeTickets(std::size_t capacity, std::chrono::milliseconds lifetime)
    : capacity_(capacity), lifetime_(lifetime) {}

cps::Result<std::string> OneTimeTickets::issue() {
  CPS_ASSIGN_OR_RETURN(auto&& ticket, RequestGuard::newSecret());
  const auto now = cps::Clock::now();
  std::lock_guard lock(mu_);
  dropExpired(now);
  // Room is checked after the purge, so expired tickets never cost a live one its place; with a
  // capacity of 16, a 17th live ticket pushes out the first.
  if (outstanding_.size() >= capacity_) outstanding_.pop_front();
  outstanding_.push_back(Ticket{ticket, now});
  return ticket;
}

bool OneTimeTickets::redeem(std::string_view ticket) {
  std::lock_guard lock(mu_);
  dropExpired(cps::Clock::now());
  // Every outstanding ticket is compared in full, so timing tells nothing about which matched.
  auto match = outstanding_.end();
  for (auto it = outstanding_.begin(); it != outstanding_.end(); ++it) {
    if (secretsEqual(it->text, ticket)) match = it;
  }
  if (match == outstanding_.end()) return false;
  outstanding_.erase(match);
  return true;
}

void OneTimeTickets::dropExpired(cps::Clock::time_point now) {
  std::erase_if(outstanding_, [&](const Ticket& t) { return now - t.issued > lifetime_; });
}

}  // namespace shell
