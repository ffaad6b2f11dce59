#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <tuple>

#include "cps/core/record_fields.hpp"

namespace cps {

// How far a long radio operation has got; the payload of `progress` events.
struct Progress {
  std::string Stage;
  std::int64_t Done = 0;
  std::int64_t Total = 0;
  std::int64_t Bytes = 0;
  std::int64_t TotalBytes = 0;
  std::string Message;

  static constexpr auto fields() {
    return std::tuple{field("stage", &Progress::Stage),           field("done", &Progress::Done),
                      field("total", &Progress::Total),           field("bytes", &Progress::Bytes),
                      field("totalBytes", &Progress::TotalBytes), field("message", &Progress::Message)};
  }
};

// Receives progress reports; may be empty.
using ProgressCallback = std::function<void(const Progress&)>;

}  // namespace cps
