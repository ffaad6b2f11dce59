#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cps/core/progress.hpp"

namespace cps {

// One running count of a long operation's blocks and slots against its known total,
// and the reports made from it. Byte counts are reported only by operations that
// give a byte total.
class StepProgress {
 public:
  StepProgress(const ProgressCallback& callback, std::int64_t total, std::int64_t totalBytes = 0)
      : callback_(callback), total_(total), totalBytes_(totalBytes) {}

  void report(std::string_view stage, std::string message) const {
    if (!callback_) return;
    callback_(Progress{.Stage = std::string(stage),
                       .Done = done_,
                       .Total = total_,
                       .Bytes = bytes_,
                       .TotalBytes = totalBytes_,
                       .Message = std::move(message)});
  }
  void advance(std::int64_t steps = 1, std::size_t bytes = 0) {
    done_ += steps;
    bytes_ += static_cast<std::int64_t>(bytes);
  }
  void setDone(std::int64_t done) { done_ = done; }
  std::int64_t done() const { return done_; }

 private:
  const ProgressCallback& callback_;
  std::int64_t total_;
  std::int64_t totalBytes_;
  std::int64_t done_ = 0;
  std::int64_t bytes_ = 0;
};

}  // namespace cps
