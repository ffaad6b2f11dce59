#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cps/core/le_view.hpp"
#include "sim_radio.hpp"

// Text control of a running SimRadio: one command a line, one answer line each.
namespace radiosim {

// A fault armed for a number of replies, with its command-line flag and control command.
struct CountedFault {
  std::string_view flag;
  std::string_view command;
  Fault fault;
  std::string_view help;
};
std::span<const CountedFault> countedFaults();

// A decimal count, or "all" for kAlways.
std::optional<unsigned> parseCount(std::string_view text);
// Decimal, or hexadecimal after "0x".
std::optional<std::uint32_t> parseNumber(std::string_view text);
// An even number of hexadecimal digits.
std::optional<cps::Bytes> parseHex(std::string_view text);

// The answers of a control line: "ok", "ok DATA", "error REASON".
std::string ok(std::string_view data = {});
std::string failure(std::string_view reason);
// The words of a control line.
std::vector<std::string_view> splitWords(std::string_view line);

// Runs one control line ("drop 1", "set 0x14060 41424344", "unplug", ...) and returns
// its answer: "ok", "ok " followed by data, or "error " followed by the reason.
std::string runControl(SimRadio& radio, std::string_view line);
// Answers a line through `run`. A line may start with a tag, "@TAG ": its answer then
// starts with the same tag, so that a client can tell which line an answer is for.
std::string answerTagged(std::string_view line, const std::function<std::string(std::string_view)>& run);
// Describes the control commands, one per line.
std::string controlHelp();

}  // namespace radiosim
