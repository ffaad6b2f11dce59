#pragma once

#include <functional>
#include <memory>

namespace shell {

// Hands work to the GTK main thread from any thread. Once closed (on the main thread,
// before the widgets go), pending and later jobs are dropped.
class MainThread {
 public:
  MainThread();

  // False when closed: the job will never run.
  bool post(std::function<void()> job) const;
  void close();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace shell
