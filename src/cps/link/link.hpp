#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "cps/core/context.hpp"
#include "cps/core/error.hpp"

namespace cps {

// No deadline: reads and writes wait as long as the transport does.
inline constexpr Clock::time_point kNoDeadline{};

// A Bluetooth link can be failed for good with one error; serial links cannot.
class Abortable {
 public:
  virtual ~Abortable() = default;
  virtual void Abort(Error error) = 0;
};

// A serial link re-reads its line settings to tell whether the port is still there.
class LineStateProbe {
 public:
  virtual ~LineStateProbe() = default;
  virtual bool disconnected() = 0;
};

// The byte stream a radio session runs over. An expired deadline fails Read and Write
// with an error of kind Deadline.
class Link {
 public:
  virtual ~Link() = default;
  // At least one byte on success.
  virtual Result<std::size_t> Read(std::span<std::uint8_t> buffer) = 0;
  virtual Result<std::size_t> Write(std::span<const std::uint8_t> bytes) = 0;
  virtual Result<void> SetDeadline(Clock::time_point deadline) = 0;
  virtual Abortable* abortable() { return nullptr; }
  virtual LineStateProbe* lineStateProbe() { return nullptr; }
};

}  // namespace cps
