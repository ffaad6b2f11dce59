#include <gtest/gtest.h>

#include <atomic>
#include <stop_token>
#include <thread>

namespace {

// A stop callback removed while another thread's stop may be running it: the removal
// waits for a running callback to end, and both calls return. With the cross compiler's
// own semaphore (see cmake/WindowsBuild.cmake) this hung within a few hundred rounds.
TEST(StopCallback, RemovedWhileAStopRunsItWaitsForItAndReturns) {
  constexpr int kRounds = 1000;
  int torn = 0;
  for (int round = 0; round < kRounds; ++round) {
    std::stop_source source;
    std::atomic<bool> registered{false};
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    bool tornAtRemoval = false;
    std::thread remover([&] {
      {
        std::stop_callback callback(source.get_token(), [&] {
          started = true;
          std::this_thread::yield();
          finished = true;
        });
        registered = true;
        while (!source.stop_requested()) std::this_thread::yield();
      }
      tornAtRemoval = started && !finished;
    });
    while (!registered) std::this_thread::yield();
    source.request_stop();
    remover.join();
    torn += tornAtRemoval;
  }
  EXPECT_EQ(torn, 0) << "a callback was removed while it ran";
}

}  // namespace
