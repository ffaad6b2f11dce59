/*
 * Checks the shutdown of the event hub: closing ends its streams at once, but waitReleased
 * succeeds only after each opened stream has been released, whether it was opened before or after
 * the close.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "shell/browser_events.hpp"

namespace {

using namespace std::chrono_literals;

TEST(EventHub, StopWaitsUntilEveryStreamHasEnded) {
  shell::EventHub hub;
  auto stream = hub.open();
  hub.publish("first");
  hub.close();
  EXPECT_EQ(stream->next(10ms), std::nullopt) << "a closed hub ends its streams at once";
  EXPECT_FALSE(hub.waitReleased(20ms)) << "the stream still sends its last chunk";

  // The release comes from another thread about 30 ms later, while the main thread waits.
  std::thread server([&] {
    std::this_thread::sleep_for(30ms);
    hub.release(stream);
  });
  EXPECT_TRUE(hub.waitReleased(5s));
  server.join();
}

TEST(EventHub, StreamOpenedAfterCloseStillCountsUntilReleased) {
  shell::EventHub hub;
  hub.close();
  auto late = hub.open();
  EXPECT_FALSE(hub.waitReleased(10ms));
  hub.release(late);
  EXPECT_TRUE(hub.waitReleased(10ms));
}

}  // namespace
