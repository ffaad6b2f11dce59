// What the soak makes of an operation's answer against the radio's memory, and the
// table of outcomes it prints.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "ui/core/json.hpp"

namespace soak {

using Bytes = std::vector<std::uint8_t>;

enum class Outcome { Succeeded, FailedUnchanged, Partial, Mismatch };

struct Verdict {
  Outcome outcome;
  std::string detail;
  static Verdict succeeded() { return {Outcome::Succeeded, {}}; }
  static Verdict failedUnchanged() { return {Outcome::FailedUnchanged, {}}; }
  static Verdict partial() { return {Outcome::Partial, {}}; }
  static Verdict mismatch(std::string why) { return {Outcome::Mismatch, std::move(why)}; }
};

inline std::string_view outcomeName(Outcome outcome) {
  constexpr std::array<std::string_view, 4> kNames = {"succeeded", "failed-same", "partial", "mismatch"};
  return kNames[static_cast<std::size_t>(outcome)];
}

// A region an operation meant to change: as it was, as previewed, as the radio holds it now.
struct RegionState {
  std::string name;
  Bytes before;
  Bytes target;
  Bytes after;
};

// The radio writes whole blocks: each block holds either its old bytes or its new ones.
inline bool eachBlockOldOrNew(const RegionState& state) {
  constexpr std::size_t kBlock = 128;
  for (std::size_t at = 0; at < state.after.size(); at += kBlock) {
    auto slice = [&](const Bytes& b) {
      return Bytes(b.begin() + static_cast<std::ptrdiff_t>(at),
                   b.begin() + static_cast<std::ptrdiff_t>(std::min(at + kBlock, b.size())));
    };
    if (slice(state.after) != slice(state.before) && slice(state.after) != slice(state.target)) return false;
  }
  return true;
}

// The names listed after `label` ("已完成区域：") up to the next "；" or "。", split on "、";
// nothing when the message has no such list.
inline std::optional<std::vector<std::string>> namedList(std::string_view message, std::string_view label) {
  auto at = message.find(label);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = message.substr(at + label.size());
  rest = rest.substr(0, std::min(rest.find("；"), rest.find("。")));
  std::vector<std::string> names;
  while (!rest.empty()) {
    auto cut = rest.find("、");
    names.emplace_back(rest.substr(0, cut));
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + std::string_view("、").size());
  }
  return names;
}

inline bool contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// A failure that owns up to a possibly changed radio.
inline bool saysModified(const ui::Json& error) {
  const std::string code = error.value("code", "");
  const std::string message = error.value("message", "");
  return code == "partial_write" || code == "verify_failed" || message.find("设备可能已被修改") != std::string::npos ||
         message.find("设备可能处于部分更新状态") != std::string::npos;
}

inline std::optional<std::string> unchangedAll(const std::vector<RegionState>& states) {
  for (const RegionState& state : states) {
    if (state.after != state.before) return fmt::format("{} changed though the failure said nothing did", state.name);
  }
  return std::nullopt;
}

inline std::optional<std::string> allAtTarget(const std::vector<RegionState>& states) {
  for (const RegionState& state : states) {
    if (state.after != state.target) return fmt::format("{} does not hold what was previewed", state.name);
  }
  return std::nullopt;
}

// The verdict on a success, on a failure that says nothing changed, and on memory
// changed outside the operation's regions; nothing for a failure that owns up to a
// possibly changed radio, which each operation judges by what it says.
inline std::optional<Verdict> judgeUnlessStopped(const ui::Json& reply, const std::vector<RegionState>& states,
                                                 bool outsideUntouched) {
  if (!outsideUntouched) return Verdict::mismatch("memory outside the operation's regions changed");
  if (reply.contains("result")) {
    auto wrong = allAtTarget(states);
    return wrong ? Verdict::mismatch(*wrong) : Verdict::succeeded();
  }
  const ui::Json error = reply.value("error", ui::Json::object());
  if (saysModified(error)) return std::nullopt;
  auto wrong = unchangedAll(states);
  return wrong ? Verdict::mismatch(*wrong + ": " + error.dump()) : Verdict::failedUnchanged();
}

// A region transaction's answer: a success holds every target; a failure that names the
// completed and remaining regions holds the completed ones at their targets (the region
// it stopped in block by block old or new) and the rest as before; any other failure
// changed nothing.
inline Verdict judgeTransaction(const ui::Json& reply, const std::vector<RegionState>& states, bool outsideUntouched) {
  if (auto settled = judgeUnlessStopped(reply, states, outsideUntouched)) return *settled;
  const std::string message = reply["error"].value("message", "");
  auto completed = namedList(message, "已完成区域：");
  // A read-back that matched neither (the radio stored something else) is reported as
  // an unknown result: then the region may hold anything.
  const bool unknown = message.find("结果未知") != std::string::npos;
  for (const RegionState& state : states) {
    const bool stoppedHere = message.starts_with(state.name + " ") || message.starts_with("写入" + state.name);
    bool fine = false;
    if (!completed || stoppedHere) {
      fine = unknown || eachBlockOldOrNew(state);
    } else if (contains(*completed, state.name)) {
      fine = state.after == state.target;
    } else {
      fine = state.after == state.before;
    }
    if (!fine) return Verdict::mismatch(fmt::format("{} is not what \"{}\" says", state.name, message));
  }
  return Verdict::partial();
}

// A restore's answer: a success holds the backup; a stopped restore says it may have
// changed the radio and that the backup is still chosen, and every block is old or
// restored; any other failure changed nothing.
inline Verdict judgeRestore(const ui::Json& reply, const std::vector<RegionState>& states, bool outsideUntouched) {
  if (auto settled = judgeUnlessStopped(reply, states, outsideUntouched)) return *settled;
  const std::string message = reply["error"].value("message", "");
  if (message.find("仍已选中") == std::string::npos) return Verdict::mismatch("a stopped restore does not say what it left: " + message);
  for (const RegionState& state : states) {
    if (!eachBlockOldOrNew(state)) return Verdict::mismatch(fmt::format("{} holds blocks neither old nor restored", state.name));
  }
  return Verdict::partial();
}

// Runs and outcomes per operation and fault, and the runs whose fault never took effect
// (it was armed at a request the operation did not reach).
class Table {
 public:
  void add(std::string_view operation, std::string_view fault, Outcome outcome, bool unreached) {
    for (Counts* counts : {&rows_[{std::string(operation), std::string(fault)}], &totals_}) {
      ++(*counts)[static_cast<std::size_t>(outcome)];
      if (unreached) ++(*counts)[kUnreached];
    }
  }

  std::string render() const {
    std::string text = fmt::format("{:<16} {:<18} {:>5} {:>9} {:>11} {:>8} {:>9} {:>9}\n", "operation", "fault", "runs",
                                   "succeeded", "failed-same", "partial", "mismatch", "unreached");
    auto line = [&](std::string_view operation, std::string_view fault, const Counts& c) {
      text += fmt::format("{:<16} {:<18} {:>5} {:>9} {:>11} {:>8} {:>9} {:>9}\n", operation, fault,
                          c[0] + c[1] + c[2] + c[3], c[0], c[1], c[2], c[3], c[kUnreached]);
    };
    for (const auto& [key, counts] : rows_) line(key.first, key.second, counts);
    line("all", "", totals_);
    return text;
  }

 private:
  static constexpr std::size_t kUnreached = 4;
  using Counts = std::array<unsigned, 5>;
  std::map<std::pair<std::string, std::string>, Counts> rows_;
  Counts totals_{};
};

}  // namespace soak
