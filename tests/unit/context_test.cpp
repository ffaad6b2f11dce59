/*
 * Exercises waiting and sleeping under a context, where an answer, a cancellation or a deadline
 * may end the wait. Where the wake-up must come from outside, a helper thread delivers it while
 * the test's own thread blocks. The one-hour limits are out of reach, so a wait that ends early
 * was ended by something else.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "cps/core/context.hpp"

namespace {

using cps::Context;
using namespace std::chrono_literals;

// A waiter for an answer that another thread may give.
struct Answer {
  std::mutex mu;
  std::condition_variable_any cv;
  bool given = false;

  // The predicate reads given under mu, which give also holds while setting it, so the answer
  // cannot slip in between the check and the wait.
  cps::Result<void> await(const Context& ctx) {
    std::unique_lock lock(mu);
    return cps::waitFor(ctx, cv, lock, [&] { return given; });
  }
  void give() {
    std::lock_guard lock(mu);
    given = true;
    cv.notify_all();
  }
};

TEST(ContextWait, EndsWithTheAnswer) {
  Answer answer;
  std::thread giver([&] { answer.give(); });
  EXPECT_TRUE(answer.await(Context::background()));
  giver.join();
}

// Nobody notifies the condition variable: the cancellation alone must wake the wait.
TEST(ContextWait, CancellationOfTheContextOrAnAncestorWakesIt) {
  for (bool ancestor : {false, true}) {
    Context parent = Context::background().withCancel();
    // Cancelling parent has to pass through two derived contexts to reach ctx.
    Context ctx = parent.withCancel().withTimeout(1h);
    Answer answer;
    std::thread canceller([&] {
      std::this_thread::sleep_for(10ms);
      (ancestor ? parent : ctx).cancel();
    });
    auto waited = answer.await(ctx);
    // Joining comes before the assertion because ASSERT_FALSE may return, and destroying a
    // joinable std::thread terminates the program.
    canceller.join();
    ASSERT_FALSE(waited) << ancestor;
    EXPECT_TRUE(waited.error().is(cps::ErrorKind::Cancelled)) << ancestor;
  }
}

TEST(ContextWait, EndsAtTheDeadline) {
  Answer answer;
  auto waited = answer.await(Context::background().withTimeout(20ms));
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error().text(), "操作超时（context deadline exceeded）");
}

TEST(ContextWait, AnAnswerAlreadyGivenWinsOverADoneContext) {
  Answer answer;
  // Both conditions hold before the wait starts, so success shows that the predicate takes
  // precedence.
  answer.give();
  Context ctx = Context::background().withCancel();
  ctx.cancel();
  EXPECT_TRUE(answer.await(ctx));
}

TEST(ContextWait, ChildOfACancelledContextIsStoppedFromTheStart) {
  Context parent = Context::background().withCancel();
  parent.cancel();
  Context child = parent.withDeadline(cps::Clock::now() + 1h);
  EXPECT_TRUE(child.stopToken().stop_requested());
  EXPECT_TRUE(child.done());
  EXPECT_FALSE(Context::background().stopToken().stop_requested());
}

TEST(ContextSleep, SleepsItsTimeUnlessCancelled) {
  EXPECT_TRUE(Context::background().sleepFor(5ms));

  Context ctx = Context::background().withCancel();
  std::thread canceller([&] {
    std::this_thread::sleep_for(10ms);
    ctx.cancel();
  });
  auto slept = ctx.sleepFor(1h);
  canceller.join();
  ASSERT_FALSE(slept);
  EXPECT_TRUE(slept.error().is(cps::ErrorKind::Cancelled));

  auto expired = Context::background().withTimeout(5ms).sleepFor(1h);
  ASSERT_FALSE(expired);
  EXPECT_EQ(expired.error().text(), "操作超时（context deadline exceeded）");
}

}  // namespace
