/*
 * Collects what one thread writes through an ostream and lets another wait for it. Each stored
 * character goes into text_ under mu_ and then wakes the waiter.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <streambuf>
#include <string>

namespace testing_support {

// An ostream whose text another thread can wait for.
class WatchedStream : public std::streambuf {
 public:
  std::string waitForLine(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mu_);
    // After a timeout the text is returned as it stands, perhaps without a line feed.
    changed_.wait_for(lock, timeout, [&] { return text_.find('\n') != std::string::npos; });
    return text_;
  }
  std::string text() {
    std::lock_guard lock(mu_);
    return text_;
  }

 protected:
  // No put area is set, so each character written arrives here.
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) {
      std::lock_guard lock(mu_);
      text_ += static_cast<char>(c);
    }
    changed_.notify_all();
    return c;
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  std::string text_;
};

}  // namespace testing_support
