/*
 * Drives a `ble::Link` over a fake peripheral that records writes and can delay, fail or shorten
 * them. Notifications injected by the tests wait in the link's queue until `Read` takes them,
 * while `Write` passes each frame to the peripheral and keeps a pause between frames. A missed
 * deadline, a failed write, a full queue, an abort or a close ends the link, and the first such
 * error is what later calls report. The timing tests use the real clock, so their limits leave
 * room for scheduling delays.
 */
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "ble/link.hpp"
#include "fake_peripheral.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::FakePeripheral;

struct LinkFixture : ::testing::Test {
  std::shared_ptr<FakePeripheral> device = std::make_shared<FakePeripheral>();

  // Each call builds a new link on the current `device`, so the peripheral's records and counters
  // add up over the links a test opens. Settings such as `writeTime` belong to the device and are
  // made before the operation they affect.
  std::shared_ptr<ble::Link> open(ble::LinkTiming timing = {}) {
    ble::LinkCharacteristics chars{FakePeripheral::writeCharacteristic(), FakePeripheral::notifyCharacteristic(),
                                   ble::Characteristic{"battery", "chr-batt", false, false, false, true}};
    return std::make_shared<ble::Link>(device, chars, timing);
  }
  // Hands a notification straight to the link, bypassing the peripheral, so it is queued by the
  // time the call returns.
  static void receive(ble::Link& link, cps::Bytes value) { link.receive(value); }
};

TEST_F(LinkFixture, WritesAreOneGattWriteEachAndSpacedBy120ms) {
  auto link = open();
  const cps::Bytes frame(152, 0xA5);
  // The 152-byte frame must arrive whole: three calls give exactly three recorded writes.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(link->Write(frame).value(), frame.size());
  auto writes = device->recordedWrites();
  ASSERT_EQ(writes.size(), 3u);
  for (std::size_t i = 0; i < writes.size(); ++i) {
    EXPECT_EQ(writes[i].value, frame);
    EXPECT_EQ(writes[i].handle, "chr-write");
    if (i > 0) {
      // The pause runs from the end of one write to the start of the next, so a slow write does
      // not use up part of it.
      EXPECT_GE(writes[i].start - writes[i - 1].end, 120ms) << "write " << i;
    }
  }
}

TEST_F(LinkFixture, ReadHandsOutChunksPieceByPiece) {
  auto link = open();
  std::array<std::uint8_t, 3> buffer{};
  // An empty buffer returns 0 at once. With nothing queued and no deadline set, a read that waited
  // here would never end.
  EXPECT_EQ(link->Read(std::span<std::uint8_t>()).value(), 0u);
  receive(*link, {});  // an empty notification is ignored
  receive(*link, {1, 2, 3, 4, 5});
  receive(*link, {6});
  ASSERT_EQ(link->Read(buffer).value(), 3u);
  EXPECT_EQ(buffer, (std::array<std::uint8_t, 3>{1, 2, 3}));
  ASSERT_EQ(link->Read(buffer).value(), 2u);  // the rest of the first chunk, not joined to the next
  EXPECT_EQ(buffer[0], 4);
  EXPECT_EQ(buffer[1], 5);
  ASSERT_EQ(link->Read(buffer).value(), 1u);
  EXPECT_EQ(buffer[0], 6);
}

TEST_F(LinkFixture, TheThirtyThirdUnreadChunkKillsTheLink) {
  auto link = open();
  // Fills the queue to its limit of 32 with nobody reading; the link must still be alive at that
  // point.
  for (int i = 0; i < 32; ++i) receive(*link, {static_cast<std::uint8_t>(i)});
  EXPECT_FALSE(link->dead());
  receive(*link, {0xFF});
  ASSERT_TRUE(link->dead());
  std::array<std::uint8_t, 1> buffer{};
  auto read = link->Read(buffer);  // chunks are waiting, but the link is dead
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().text(), "蓝牙通知队列溢出，请重新连接");
}

TEST_F(LinkFixture, AMissedReplyDeadlineKillsTheLinkForGood) {
  auto link = open();
  // Nothing is queued, so the read below waits out the 30 ms.
  ASSERT_TRUE(link->SetDeadline(cps::Clock::now() + 30ms));
  std::array<std::uint8_t, 8> buffer{};
  auto read = link->Read(buffer);
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().is(cps::ErrorKind::Deadline));
  // A reply arriving late and a fresh deadline change nothing.
  receive(*link, {1, 2});
  auto again = link->Read(buffer);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text(), read.error().text());
  // Even setting a deadline fails on a dead link, so a caller cannot revive it and take the late
  // reply for the answer to a new request.
  auto deadline = link->SetDeadline(cps::Clock::now() + 10s);
  ASSERT_FALSE(deadline);
  EXPECT_TRUE(deadline.error().is(cps::ErrorKind::Deadline));
  auto write = link->Write(cps::Bytes{1});
  ASSERT_FALSE(write);
  EXPECT_TRUE(write.error().is(cps::ErrorKind::Deadline));
  EXPECT_TRUE(device->recordedWrites().empty());
}

TEST_F(LinkFixture, AWriteWithoutItsResponseInTimeKillsTheLink) {
  // The fake needs 300 ms and the deadline is 50 ms, so returning within 250 ms shows that the
  // caller did not wait for the peripheral.
  device->writeTime = 300ms;
  auto link = open();
  ASSERT_TRUE(link->SetDeadline(cps::Clock::now() + 50ms));
  const auto start = cps::Clock::now();
  auto write = link->Write(cps::Bytes{1, 2, 3});
  EXPECT_LT(cps::Clock::now() - start, 250ms) << "the caller stops waiting at its deadline";
  ASSERT_FALSE(write);
  EXPECT_EQ(write.error().text(), "等待 GATT 写入应答超时：操作超时（context deadline exceeded）");
  EXPECT_TRUE(write.error().is(cps::ErrorKind::Deadline));
  EXPECT_TRUE(link->dead());
}

TEST_F(LinkFixture, TheSpacingWaitEndsAtTheDeadline) {
  auto link = open(ble::LinkTiming{.writeSpacing = 500ms});
  // The first write has no deadline and starts the 500 ms pause. The second gives up inside that
  // pause after 40 ms, which is why the peripheral sees one write only.
  ASSERT_TRUE(link->Write(cps::Bytes{1}));
  ASSERT_TRUE(link->SetDeadline(cps::Clock::now() + 40ms));
  auto write = link->Write(cps::Bytes{2});
  ASSERT_FALSE(write);
  EXPECT_TRUE(write.error().is(cps::ErrorKind::Deadline));
  EXPECT_EQ(device->recordedWrites().size(), 1u);
}

TEST_F(LinkFixture, FailedAndShortWritesKillTheLink) {
  struct Case {
    const char* name;
    std::optional<cps::Error> failure;
    // How many bytes the fake leaves out of the count it reports; a partial write is as fatal as a
    // failed one.
    std::size_t shortBy;
    const char* text;
  };
  for (const Case& c : {Case{"failed", cps::Error::plain("org.bluez.Error.Failed"), 0, "org.bluez.Error.Failed"},
                        Case{"short", std::nullopt, 1, "short write"}}) {
    // A new peripheral for each case keeps one case's settings out of the next. It has to be
    // replaced before `open()`, which passes the current `device` to the link.
    device = std::make_shared<FakePeripheral>();
    device->writeFailure = c.failure;
    device->shortBy = c.shortBy;
    auto link = open();
    auto write = link->Write(cps::Bytes{1, 2, 3});
    ASSERT_FALSE(write) << c.name;
    EXPECT_EQ(write.error().text(), c.text) << c.name;
    EXPECT_EQ(link->Err()->text(), c.text) << c.name;
  }
}

TEST_F(LinkFixture, TheFirstAbortWinsAndWakesAWaitingRead) {
  auto link = open();
  // The lambda uses `link` by reference. The future is declared after it and is destroyed first,
  // and a future from `std::async` waits for its thread, so the link outlives the read.
  auto reader = std::async(std::launch::async, [&] {
    std::array<std::uint8_t, 4> buffer{};
    return link->Read(buffer);  // no deadline: waits until the link dies
  });
  // Gives the reader time to start waiting, so that the abort has to wake it.
  std::this_thread::sleep_for(30ms);
  link->Abort(cps::Error::plain("电台断开了蓝牙连接"));
  link->Abort(cps::Error::plain("second"));
  ASSERT_EQ(reader.wait_for(2s), std::future_status::ready);
  auto read = reader.get();
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().text(), "电台断开了蓝牙连接");
  EXPECT_EQ(link->Err()->text(), "电台断开了蓝牙连接");
}

TEST_F(LinkFixture, CloseReleasesOnceAndLeavesTheLinkDead) {
  auto link = open();
  EXPECT_TRUE(link->Close());
  // A second close succeeds but does nothing more: notifications are disabled and the device
  // disconnected once.
  EXPECT_TRUE(link->Close());
  EXPECT_EQ(device->disableCount(), 1);
  EXPECT_EQ(device->disconnectCount(), 1);
  auto write = link->Write(cps::Bytes{1});
  ASSERT_FALSE(write);
  EXPECT_EQ(write.error().text(), "io: read/write on closed pipe");
  // An earlier failure stays the link's error through a close.
  auto other = open();
  other->Abort(cps::Error::plain("蓝牙通知队列溢出，请重新连接"));
  (void)other->Close();
  EXPECT_EQ(other->Err()->text(), "蓝牙通知队列溢出，请重新连接");
}

TEST_F(LinkFixture, WaitDeadReturnsWhenTheLinkDiesOrWhenStopped) {
  auto link = open();
  std::stop_source stop;
  auto waiter = std::async(std::launch::async, [&] { link->waitDead(stop.get_token()); });
  // The timeout is the expected result: the link is alive and no stop was requested, so the waiter
  // must still be blocked.
  EXPECT_EQ(waiter.wait_for(30ms), std::future_status::timeout);
  stop.request_stop();
  EXPECT_EQ(waiter.wait_for(2s), std::future_status::ready);
  // A default-constructed token can never be stopped, so only the link's death can end this wait.
  auto dying = std::async(std::launch::async, [&] { link->waitDead(std::stop_token()); });
  link->Abort(cps::Error::plain("gone"));
  EXPECT_EQ(dying.wait_for(2s), std::future_status::ready);
}

TEST_F(LinkFixture, BatteryCountsOnlyOneByteUpToAHundred) {
  struct Case {
    // No value makes the fake's battery read yield nothing, unlike an empty value, which is a
    // reply of zero bytes.
    std::optional<cps::Bytes> value;
    std::optional<std::uint8_t> level;
  };
  const Case cases[] = {{cps::Bytes{80}, 80}, {cps::Bytes{0}, 0}, {cps::Bytes{100}, 100}, {cps::Bytes{101}, std::nullopt},
                        {cps::Bytes{}, std::nullopt}, {cps::Bytes{50, 0}, std::nullopt}, {std::nullopt, std::nullopt}};
  for (const Case& c : cases) {
    device->batteryValue = c.value;
    auto link = open();
    // The label on failure is the length of the value, or 99 when there is none.
    EXPECT_EQ(link->Battery(cps::Context::background()), c.level) << (c.value ? c.value->size() : 99);
  }
  auto dead = open();
  // A valid level is set, so the missing result can only come from the link being dead.
  device->batteryValue = cps::Bytes{80};
  dead->Abort(cps::Error::plain("gone"));
  EXPECT_EQ(dead->Battery(cps::Context::background()), std::nullopt);
  // The battery characteristic is left empty, as for a radio that does not offer one; the level is
  // then absent rather than an error.
  auto without = std::make_shared<ble::Link>(
      device, ble::LinkCharacteristics{FakePeripheral::writeCharacteristic(), FakePeripheral::notifyCharacteristic(), {}});
  EXPECT_EQ(without->Battery(cps::Context::background()), std::nullopt);
}

}  // namespace
