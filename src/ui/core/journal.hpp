#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "cps/core/record_fields.hpp"
#include "ui/core/shell.hpp"

namespace ui {

class App;

// One line of the operation log as the page shows it. `seq` grows by one per entry, so a
// page can tell the entries it already had from an event from those it missed.
struct JournalEntry {
  std::uint64_t seq = 0;
  std::string time;  // local "HH:MM:SS"
  std::string level;
  std::string message;

  static constexpr auto fields() {
    return std::tuple{cps::field("seq", &JournalEntry::seq), cps::field("time", &JournalEntry::time),
                      cps::field("level", &JournalEntry::level), cps::field("message", &JournalEntry::message)};
  }
};

// The most recent journal entries, so that a page opened later still sees what happened
// before it. Safe to call from any thread.
class Journal {
 public:
  static constexpr std::size_t kCapacity = 500;

  JournalEntry add(std::string_view level, std::string_view message);
  // Oldest first.
  std::vector<JournalEntry> recent() const;

 private:
  mutable std::mutex mu_;
  std::deque<JournalEntry> entries_;
  std::uint64_t nextSeq_ = 1;
};

}  // namespace ui
