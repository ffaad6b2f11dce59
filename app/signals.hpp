#pragma once

#include <memory>

#include "cps/core/context.hpp"

// Cancels a context on the first interrupt (Ctrl+C) or termination signal (on Windows:
// the console's Ctrl+C, Ctrl+Break, close, log-off and shut-down events); a second one
// then takes its default action. One instance per process.
class SignalCancellation {
 public:
  explicit SignalCancellation(cps::Context ctx);
  ~SignalCancellation();
  SignalCancellation(const SignalCancellation&) = delete;
  SignalCancellation& operator=(const SignalCancellation&) = delete;

  // Stops listening and puts the earlier signal handling back.
  void stop();

 private:
  class Listener;  // the platform's way to hear the signals
  std::unique_ptr<Listener> listener_;
};

// A closed pipe or socket fails the write instead of ending the process (as it always
// does on Windows).
void ignoreBrokenPipes();
