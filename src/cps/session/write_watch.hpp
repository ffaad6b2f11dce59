#pragma once

#include <cstdint>
#include <string>

#include "cps/core/error.hpp"
#include "cps/session/radio.hpp"

namespace cps {

// Watches a radio across a write that may stop between blocks, so that its failure
// says whether the radio may now hold part of the write.
class WriteWatch {
 public:
  explicit WriteWatch(const Radio& radio) : radio_(radio), before_(radio.blockWritesSent()) {}

  // Whether a block write has gone out since the watch was made.
  bool sent() const { return radio_.blockWritesSent() != before_; }

  // `cause` itself while no block has gone out (the radio is as it was); else an error
  // coded `code` that may have modified the device, reading `message`.
  Error failure(ErrorCode code, const Error& cause, std::string message) const;

 private:
  const Radio& radio_;
  std::uint64_t before_;
};

}  // namespace cps
