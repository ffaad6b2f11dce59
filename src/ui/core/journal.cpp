/*
 * Keeps a bounded, numbered log in memory, shared between threads under one mutex.
 */
#include "ui/core/journal.hpp"

#include <ctime>

#include "cps/core/log.hpp"

namespace ui {

JournalEntry Journal::add(std::string_view level, std::string_view message) {
  // "YYYY/MM/DD HH:MM:SS " → "HH:MM:SS"
  const std::string stamp = cps::logTimestamp(std::time(nullptr));
  // Numbering and appending share one lock, so the queue stays in `seq` order.
  std::lock_guard lock(mu_);
  JournalEntry entry{nextSeq_++, stamp.substr(11, 8), std::string(level), std::string(message)};
  entries_.push_back(entry);
  // With 500 entries kept, the 501st pushes out the first.
  if (entries_.size() > kCapacity) entries_.pop_front();
  return entry;
}

std::vector<JournalEntry> Journal::recent() const {
  std::lock_guard lock(mu_);
  return {entries_.begin(), entries_.end()};
}

}  // namespace ui
