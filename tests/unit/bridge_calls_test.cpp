#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <system_error>

#include "shell/bridge_calls.hpp"

namespace {

using ::testing::StartsWith;
using shell::BridgeCalls;
using shell::CallMessage;
using ui::Json;

const ui::CommandTable kCommands{
    {"echo", [](const cps::Context&, const Json& args) -> cps::Result<Json> { return args; }},
};

TEST(BridgeCalls, AsyncCallRepliesFromItsOwnThread) {
  BridgeCalls calls(kCommands, cps::Context::background());
  std::promise<Json> reply;
  calls.runAsync(CallMessage{3, "echo", Json{{"x", 1}}}, [&](const Json& r) { reply.set_value(r); });
  EXPECT_EQ(reply.get_future().get(), (Json{{"id", 3}, {"result", {{"x", 1}}}}));
}

// Without a thread the call would stay registered for ever, and a closing shell would
// wait for it without end.
TEST(BridgeCalls, CallWhoseThreadCannotStartGetsAnErrorReplyAndLeaves) {
  BridgeCalls calls(kCommands, cps::Context::background(), [](std::function<void()>) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  std::vector<Json> replies;
  calls.runAsync(CallMessage{7, "echo", Json::object()}, [&](const Json& r) { replies.push_back(r); });

  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0]["id"], 7);
  EXPECT_EQ(replies[0]["error"]["code"], "operation_failed");
  EXPECT_THAT(replies[0]["error"]["message"].get<std::string>(), StartsWith("无法为命令启动线程："));
  EXPECT_TRUE(calls.idle());
}

// The wait ends only once the last running call has left. Whether it finds the calls
// still running depends on when its thread starts, so only what it leaves is checked.
TEST(BridgeCalls, WaitUntilIdleReturnsOnlyOnceTheLastCallHasLeft) {
  std::promise<void> releaseFirst, releaseSecond;
  std::shared_future<void> first = releaseFirst.get_future().share();
  std::shared_future<void> second = releaseSecond.get_future().share();
  const ui::CommandTable commands{
      {"first", [&](const cps::Context&, const Json&) -> cps::Result<Json> { first.wait(); return Json(1); }},
      {"second", [&](const cps::Context&, const Json&) -> cps::Result<Json> { second.wait(); return Json(2); }},
  };
  BridgeCalls calls(commands, cps::Context::background());
  EXPECT_FALSE(calls.waitUntilIdle());

  std::promise<void> firstReplied;
  calls.runAsync(CallMessage{1, "first", Json()}, [&](const Json&) { firstReplied.set_value(); });
  calls.runAsync(CallMessage{2, "second", Json()}, [](const Json&) {});
  auto idleAfterWait = std::async(std::launch::async, [&] {
    calls.waitUntilIdle();
    return calls.idle();
  });

  releaseFirst.set_value();
  firstReplied.get_future().wait();
  EXPECT_FALSE(calls.idle());
  releaseSecond.set_value();
  EXPECT_TRUE(idleAfterWait.get());
  EXPECT_FALSE(calls.waitUntilIdle());
}

}  // namespace
