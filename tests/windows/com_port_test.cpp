// The Windows serial transport against the simulated radio: Wine maps the COM port
// named by TALVEX_TEST_COM_PORT onto the pseudo-terminal a radio-sim process serves
// (tests/windows/with_simulated_com_port.sh sets both up).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "cps/link/serial_link.hpp"
#include "cps/session/radio.hpp"

namespace {

using namespace std::chrono_literals;
using cps::Bytes;

// Opens the named port anew for each test and closes it afterwards. Without the environment
// variable the tests are skipped, not failed.
class ComPortSim : public testing::Test {
 protected:
  void SetUp() override {
    const char* port = std::getenv("TALVEX_TEST_COM_PORT");
    if (port == nullptr) {
      GTEST_SKIP() << "no simulated radio on a COM port (TALVEX_TEST_COM_PORT)";
    }
    name = port;
    auto opened = cps::OpenSerial(name);
    ASSERT_TRUE(opened) << opened.error().text();
    serial = *opened;
  }
  void TearDown() override {
    // TearDown also runs after a skip or a failed open, when close is still an empty function that
    // must not be called.
    if (serial.close) {
      EXPECT_TRUE(serial.close());
    }
  }

  std::string name;
  cps::OpenedSerial serial;
};

TEST_F(ComPortSim, HandshakeThenBlocksRoundTrip) {
  auto opened = cps::Radio::OpenRadio(serial.link);
  ASSERT_TRUE(opened) << opened.error().text();
  // A reference into what opened holds, so opened must outlive its use.
  auto& radio = **opened;
  EXPECT_EQ(radio.version(), "8.01.49");
  const Bytes data = {0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50};
  ASSERT_TRUE(radio.WriteBlock(0x2000, data));
  auto back = radio.ReadBlock(0x2000, 16);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, data);
  // This test writes nothing here; the block ends at 0x1FEF80 + 0x80 = 0x1FF000 and is expected to
  // read as all 0xFF.
  auto full = radio.ReadBlock(0x1FEF80, 128);
  ASSERT_TRUE(full) << full.error().text();
  EXPECT_EQ(*full, Bytes(128, 0xFF));
}

TEST_F(ComPortSim, AReadWithoutAnswerEndsAtItsDeadline) {
  // The deadline is a point in time, not a duration per read, so it still stands for the second
  // read below.
  ASSERT_TRUE(serial.link->SetDeadline(cps::Clock::now() + 200ms));
  Bytes buffer(16);
  const auto start = std::chrono::steady_clock::now();
  auto silent = serial.link->Read(buffer);
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(silent);
  EXPECT_TRUE(silent.error().is(cps::ErrorKind::Deadline)) << silent.error().text();
  // The lower bound is under 200ms because the clock starts after the deadline is set and timers
  // are coarse; the upper one allows for a slow machine.
  EXPECT_GE(waited, 150ms);
  EXPECT_LT(waited, 2s);
  // Once passed, the deadline fails a read at once.
  auto late = serial.link->Read(buffer);
  ASSERT_FALSE(late);
  EXPECT_TRUE(late.error().is(cps::ErrorKind::Deadline));
}

TEST_F(ComPortSim, TheCloseFunctionClosesOnce) {
  EXPECT_FALSE(cps::serialDisconnected(*serial.link));
  ASSERT_TRUE(serial.close());
  // A repeated close reports success again, which TearDown relies on when it closes once more
  // after this test.
  EXPECT_TRUE(serial.close());
  EXPECT_TRUE(cps::serialDisconnected(*serial.link));
  Bytes buffer(1);
  auto closed = serial.link->Read(buffer);
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().text(), "串口 " + name + " 已关闭");
}

}  // namespace
