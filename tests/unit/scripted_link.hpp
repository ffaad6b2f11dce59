#pragma once

#include <algorithm>
#include <deque>
#include <optional>
#include <vector>

#include "cps/link/link.hpp"
#include "cps/core/le_view.hpp"

namespace testing_support {

// A Link driven by the test: bytes to read, replies released one per write, and a
// record of what was written and which deadlines were set. Reading with nothing left
// fails with `readFailure` (an expired deadline unless the test says otherwise).
class ScriptedLink : public cps::Link, public cps::Abortable, public cps::LineStateProbe {
 public:
  // Bytes readable at once.
  void feed(const cps::Bytes& bytes) { readable_.insert(readable_.end(), bytes.begin(), bytes.end()); }
  // Bytes that become readable when the next frame is written.
  void replyOnWrite(cps::Bytes bytes) { replies_.push_back(std::move(bytes)); }

  cps::Result<std::size_t> Read(std::span<std::uint8_t> buffer) override {
    if (aborted) return cps::fail(*aborted);
    if (readable_.empty()) return cps::fail(readFailure);
    std::size_t n = std::min({buffer.size(), readable_.size(), maxChunk});
    std::copy_n(readable_.begin(), n, buffer.begin());
    readable_.erase(readable_.begin(), readable_.begin() + static_cast<std::ptrdiff_t>(n));
    return n;
  }

  cps::Result<std::size_t> Write(std::span<const std::uint8_t> bytes) override {
    if (aborted) return cps::fail(*aborted);
    if (writeFailure) return cps::fail(*writeFailure);
    written.emplace_back(bytes.begin(), bytes.end());
    if (!replies_.empty()) {
      feed(replies_.front());
      replies_.pop_front();
    }
    return shortWrite ? bytes.size() - 1 : bytes.size();
  }

  cps::Result<void> SetDeadline(cps::Clock::time_point deadline) override {
    if (deadlineFailure) return cps::fail(*deadlineFailure);
    deadlines.push_back(deadline);
    return {};
  }

  void Abort(cps::Error error) override {
    if (!aborted) aborted = std::move(error);
  }
  bool disconnected() override { return lineDisconnected; }

  cps::Abortable* abortable() override { return canAbort ? this : nullptr; }
  cps::LineStateProbe* lineStateProbe() override { return hasLineProbe ? this : nullptr; }

  // Test knobs.
  cps::Error readFailure = cps::Error::deadline();
  std::optional<cps::Error> writeFailure;
  std::optional<cps::Error> deadlineFailure;
  bool shortWrite = false;
  std::size_t maxChunk = 4096;
  bool canAbort = false;
  bool hasLineProbe = false;
  bool lineDisconnected = false;

  // Observations.
  std::vector<cps::Bytes> written;
  std::vector<cps::Clock::time_point> deadlines;
  std::optional<cps::Error> aborted;

 private:
  std::deque<std::uint8_t> readable_;
  std::deque<cps::Bytes> replies_;
};

}  // namespace testing_support
