#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "cps/link/link.hpp"

namespace cps {

// An open serial port: the link and the function that closes it. The close function
// runs once (later calls return no error), puts the port's earlier line settings back
// and closes the device; afterwards the link's operations fail.
struct OpenedSerial {
  std::shared_ptr<Link> link;
  std::function<Result<void>()> close;
};

// Opens the port exclusively at 38400 baud 8N1, raw, without flow control, DTR on and
// RTS off, and discards what it had received.
//
// Reads wait in slices of at most 30 ms until data arrives, the deadline passes, the
// port hangs up or the link is closed; without a deadline a read waits for data. A
// write waits at most 3 s, or until the deadline when that is sooner, and then returns
// the count written so far. An operation started after its deadline fails at once with
// a Deadline error. A hang-up (device unplugged, peer gone) fails with an error that
// wraps EndOfStream. Close may be called from another thread while an operation waits.
Result<OpenedSerial> OpenSerial(std::string_view name);

// True when the link is a serial port whose line settings can no longer be read.
bool serialDisconnected(Link& link);

}  // namespace cps
