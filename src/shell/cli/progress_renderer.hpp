#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

#include "ui/core/json.hpp"

namespace shell::cli {

// How a verb shows the `progress` events of its commands on standard error: a bar
// redrawn in place on a terminal, a line per stage and tenth of the work elsewhere, or
// nothing (--quiet, --json).
enum class ProgressStyle { Bar, Lines, Silent };

// One step of the work as the commands report it.
struct ProgressStep {
  std::string stage;
  std::string message;
  std::int64_t done = 0;
  std::int64_t total = 0;
  std::int64_t bytes = 0;
  std::int64_t totalBytes = 0;

  static ProgressStep of(const ui::Json& payload);
};

// The bar's text for a step, `elapsed` after `base`, the first step of the same work (rate
// and time left are left out until they can be told).
std::string progressBarText(const ProgressStep& step, const ProgressStep& base, std::chrono::duration<double> elapsed);

class ProgressRenderer {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

  ProgressRenderer(std::FILE* out, ProgressStyle style) : out_(out), style_(style) {}

  void update(const ui::Json& payload);
  // Ends the bar's line, so that what is printed next starts on a line of its own.
  void finish();
  // A line of its own between progress (a warning the commands log); none when silent.
  void say(std::string_view text);
  // What was last reported, for a message about work that stopped.
  ProgressStep last() const;

 private:
  void drawBar(Clock::time_point now);
  void endBarLine();
  void printLine();

  std::FILE* out_;
  ProgressStyle style_;
  mutable std::mutex mu_;
  ProgressStep step_;
  ProgressStep base_;  // where the work that `step_` belongs to stood when it began
  Clock::time_point baseTime_{};
  Clock::time_point lastDraw_{};
  bool drawn_ = false;   // a bar stands on the current line
  bool pending_ = false;  // a step came in since the last draw
  std::int64_t lastTenth_ = -1;
  std::string lastStage_;
};

}  // namespace shell::cli
