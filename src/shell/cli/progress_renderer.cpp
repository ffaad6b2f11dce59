/*
 * Shows the progress of running commands as a redrawn bar, as plain lines or not at all. Each
 * payload becomes a ProgressStep, which update() compares with the last one to see whether new
 * work has begun; rate and time left are measured from the first step of that work. One mutex
 * guards the steps and the drawing state. The private drawing methods expect it to be held and
 * must not lock it again.
 */
#include "shell/cli/progress_renderer.hpp"

#include <algorithm>
#include <cmath>

#include "cps/core/format.hpp"

namespace shell::cli {

namespace {

constexpr int kBarWidth = 24;

std::int64_t integer(const ui::Json& payload, const char* key) {
  auto it = payload.find(key);
  // A missing or non-numeric field counts as 0, and a fraction is cut off.
  return it != payload.end() && it->is_number() ? it->get<std::int64_t>() : 0;
}

std::string text(const ui::Json& payload, const char* key) {
  auto it = payload.find(key);
  return it != payload.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string byteRate(double perSecond) {
  // Steps of 1024: 1536 bytes a second is shown as 1.5 KiB/s.
  if (perSecond >= 1024.0 * 1024.0) return cps::formatMessage("%.1f MiB/s", perSecond / (1024.0 * 1024.0));
  if (perSecond >= 1024.0) return cps::formatMessage("%.1f KiB/s", perSecond / 1024.0);
  return cps::formatMessage("%.0f B/s", perSecond);
}

std::string duration(double seconds) {
  // Rounded up, so that unfinished work does not show 0:00: 61.2 seconds become 62, shown as 1:02.
  // There is no hours field; an hour is 60:00.
  const auto whole = static_cast<std::int64_t>(std::ceil(seconds));
  return cps::formatMessage("%d:%02d", whole / 60, whole % 60);
}

std::string bar(const ProgressStep& step) {
  // The clamp keeps both string lengths below from going negative when done lies outside 0 to
  // total. 30 of 100 gives 0.3 * 24 = 7.2, so 7 '#' and 17 '-'.
  const double share = step.total > 0 ? std::clamp(static_cast<double>(step.done) / static_cast<double>(step.total), 0.0, 1.0) : 0.0;
  const int filled = static_cast<int>(share * kBarWidth);
  return "[" + std::string(static_cast<std::size_t>(filled), '#') + std::string(static_cast<std::size_t>(kBarWidth - filled), '-') + "]";
}

}  // namespace

ProgressStep ProgressStep::of(const ui::Json& payload) {
  return ProgressStep{.stage = text(payload, "stage"),
                      .message = text(payload, "message"),
                      .done = integer(payload, "done"),
                      .total = integer(payload, "total"),
                      .bytes = integer(payload, "bytes"),
                      .totalBytes = integer(payload, "totalBytes")};
}

std::string progressBarText(const ProgressStep& step, const ProgressStep& base, std::chrono::duration<double> elapsed) {
  if (step.total <= 0) return step.stage + " " + step.message;
  std::string line = cps::formatMessage("%s %s %d/%d 块", step.stage, bar(step), step.done, step.total);
  const double seconds = elapsed.count();
  const auto blocks = static_cast<double>(step.done - base.done);
  // Both are divisors below; the first step of any work has no blocks since its base and stops
  // here.
  if (seconds <= 0 || blocks <= 0) return line;
  // Where the commands count bytes the rate is in bytes, else in blocks.
  const auto bytes = static_cast<double>(step.bytes - base.bytes);
  line += "  " + (bytes > 0 ? byteRate(bytes / seconds) : cps::formatMessage("%.0f 块/s", blocks / seconds));
  const auto left = static_cast<double>(std::max<std::int64_t>(step.total - step.done, 0));
  // Assumes the average speed since the base. From 20 to 50 of 100 blocks in 10 seconds leaves 50
  // * 10 / 30 = 16.7 seconds, shown as 0:17.
  return line + "  剩余 " + duration(left * seconds / blocks);
}

void ProgressRenderer::update(const ui::Json& payload) {
  // The style is set only by the constructor, so it can be read without the lock. A silent
  // renderer stores no step, and last() stays empty.
  if (style_ == ProgressStyle::Silent) return;
  const auto now = Clock::now();
  std::lock_guard lock(mu_);
  ProgressStep step = ProgressStep::of(payload);
  // Work of another size, or counted again from the start, is new work.
  if (step.total != base_.total || step.done < step_.done) {
    base_ = step;
    baseTime_ = now;
  }
  step_ = std::move(step);
  if (style_ == ProgressStyle::Lines) return printLine();
  pending_ = true;
  // A step that comes within 100 ms of the last draw is only kept as pending; a later update or
  // finish() shows it.
  if (!drawn_ || now - lastDraw_ >= kRedrawInterval) drawBar(now);
}

void ProgressRenderer::finish() {
  std::lock_guard lock(mu_);
  // Nothing to end for the other styles, or when the bar's line was already ended.
  if (!drawn_) return;
  if (pending_) drawBar(Clock::now());
  endBarLine();
}

void ProgressRenderer::say(std::string_view text) {
  if (style_ == ProgressStyle::Silent) return;
  std::lock_guard lock(mu_);
  // With drawn_ cleared, the next update draws the bar again at once below this text.
  if (drawn_) endBarLine();
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fputs("\n", out_);
  std::fflush(out_);
}

void ProgressRenderer::endBarLine() {
  std::fputs("\n", out_);
  std::fflush(out_);
  drawn_ = false;
}

ProgressStep ProgressRenderer::last() const {
  std::lock_guard lock(mu_);
  return step_;
}

void ProgressRenderer::drawBar(Clock::time_point now) {
  const std::string line = progressBarText(step_, base_, now - baseTime_);
  // Carriage return and erase-to-end-of-line: the bar replaces itself.
  std::fprintf(out_, "\r%s\x1b[K", line.c_str());
  std::fflush(out_);
  lastDraw_ = now;
  drawn_ = true;
  pending_ = false;
}

// A line when the stage changes and at each further tenth of the work.
void ProgressRenderer::printLine() {
  // Multiplied before dividing to stay in whole numbers: 7 of 20 gives 3 and 8 of 20 gives 4,
  // which prints a line. Without a total it stays -1, so only a new stage prints.
  const std::int64_t tenth = step_.total > 0 ? step_.done * 10 / step_.total : -1;
  if (step_.stage == lastStage_ && tenth == lastTenth_) return;
  lastStage_ = step_.stage;
  lastTenth_ = tenth;
  std::string line = step_.stage;
  if (step_.total > 0) line += cps::formatMessage(" %d/%d", step_.done, step_.total);
  if (!step_.message.empty()) line += " " + step_.message;
  std::fprintf(out_, "%s\n", line.c_str());
  std::fflush(out_);
}

}  // namespace shell::cli
