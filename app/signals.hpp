#pragma once

#include <thread>

#include "cps/core/context.hpp"

// Cancels a context on the first interrupt (Ctrl+C) or termination signal; a second
// one then takes its default action. One instance per process.
class SignalCancellation {
 public:
  explicit SignalCancellation(cps::Context ctx);
  ~SignalCancellation() { stop(); }
  SignalCancellation(const SignalCancellation&) = delete;
  SignalCancellation& operator=(const SignalCancellation&) = delete;

  // Stops listening and puts the earlier signal handling back.
  void stop();

 private:
  void watch();

  cps::Context ctx_;
  std::thread watcher_;
  bool listening_ = false;
};

// A closed pipe or socket fails the write instead of ending the process.
void ignoreBrokenPipes();
