#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace cps {

// How far a long radio operation has got; the payload of `progress` events.
struct Progress {
  std::string Stage;
  std::int64_t Done = 0;
  std::int64_t Total = 0;
  std::int64_t Bytes = 0;
  std::int64_t TotalBytes = 0;
  std::string Message;
};

inline void to_json(nlohmann::ordered_json& j, const Progress& p) {
  j = {{"stage", p.Stage},       {"done", p.Done},           {"total", p.Total},
       {"bytes", p.Bytes},       {"totalBytes", p.TotalBytes}, {"message", p.Message}};
}

// Receives progress reports; may be empty.
using ProgressCallback = std::function<void(const Progress&)>;

}  // namespace cps
