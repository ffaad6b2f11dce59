#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <tuple>

#include "cps/core/record_fields.hpp"

namespace cps {

// How far a long radio operation has got; as JSON, the payload of `progress` events.
// Radio-layer operations that count blocks or slots report Done and Total only; the
// command that passed the callback names the stage and words the message. The byte
// counts are left out of the JSON while they are zero, as in every operation that
// counts no bytes.
struct Progress {
  std::string Stage{};
  std::int64_t Done = 0;
  std::int64_t Total = 0;
  std::int64_t Bytes = 0;
  std::int64_t TotalBytes = 0;
  std::string Message{};

  static constexpr auto fields() {
    return std::tuple{field("stage", &Progress::Stage),
                      field("done", &Progress::Done),
                      field("total", &Progress::Total),
                      field("bytes", &Progress::Bytes, kOmitEmpty),
                      field("totalBytes", &Progress::TotalBytes, kOmitEmpty),
                      field("message", &Progress::Message)};
  }
};

// Receives progress reports; may be empty.
using ProgressCallback = std::function<void(const Progress&)>;

// Reports `done` of `total` (blocks, slots) when there is a callback.
inline void reportCount(const ProgressCallback& progress, std::size_t done, std::size_t total) {
  if (progress) progress({.Done = static_cast<std::int64_t>(done), .Total = static_cast<std::int64_t>(total)});
}

}  // namespace cps
