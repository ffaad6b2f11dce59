// The radio-sim program as the soak drives it: every control line carries a tag that
// its answer must repeat, and an answer that is missing or carries another tag stops
// the soak, since every later check would then read another line's answer.
#pragma once

#include <charconv>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "stdio_client.hpp"

namespace soak {

// Stops the run: the soak can no longer tell what the radio or the program holds.
struct Lost : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Radio {
 public:
  explicit Radio(const std::vector<std::string>& args) : process_(RADIO_SIM_BINARY, args) {
    auto path = process_.readLine(testing_support::kReplyTimeout);
    if (!path) throw Lost("radio-sim did not print its pseudo-terminal");
    ptyPath_ = *path;
  }

  const std::string& ptyPath() const { return ptyPath_; }

  // The answer to one control line, without its tag.
  std::string control(const std::string& line) {
    const std::string tag = fmt::format("@{}", ++sent_);
    process_.writeLine(tag + " " + line);
    auto answer = process_.readLine(testing_support::kReplyTimeout);
    if (!answer) throw Lost(fmt::format("radio-sim did not answer \"{}\"", line));
    if (!answer->starts_with(tag + " ")) {
      throw Lost(fmt::format("radio-sim answered \"{}\" with \"{}\", which is not its answer", line, *answer));
    }
    return answer->substr(tag.size() + 1);
  }

  // A control line that must answer "ok".
  void require(const std::string& line) {
    if (const std::string answer = control(line); answer != "ok") {
      throw Lost(fmt::format("radio-sim refused \"{}\": {}", line, answer));
    }
  }

  void setBytes(std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
    require(fmt::format("set {} {}", address, testing_support::hexOf(bytes)));
  }

  // `size` bytes of the radio's memory from `address`.
  std::vector<std::uint8_t> bytes(std::uint32_t address, std::size_t size) {
    return hexAnswer(fmt::format("get {} {}", address, size), size);
  }

  // `size` bytes from `address` as the writes the radio took since "forget" carried
  // them, its memory where none did.
  std::vector<std::uint8_t> intended(std::uint32_t address, std::size_t size) {
    return hexAnswer(fmt::format("intended {} {}", address, size), size);
  }

 private:
  std::vector<std::uint8_t> hexAnswer(const std::string& line, std::size_t size) {
    const std::string answer = control(line);
    if (!answer.starts_with("ok ") || answer.size() != 3 + 2 * size) {
      throw Lost(fmt::format("radio-sim answered {} with {}", line, answer.substr(0, 80)));
    }
    std::vector<std::uint8_t> out(size);
    for (std::size_t i = 0; i < size; ++i) {
      const char* digits = answer.data() + 3 + 2 * i;
      if (std::from_chars(digits, digits + 2, out[i], 16).ptr != digits + 2) throw Lost("radio-sim answered " + line + " with no hex");
    }
    return out;
  }

  testing_support::ChildProcess process_;
  std::string ptyPath_;
  unsigned sent_ = 0;
};

}  // namespace soak
