// The boot loader's version text, its argument checks and the choice of ports to probe.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cps/maintenance/bootloader.hpp"
#include "sim_bootloader.hpp"
#include "sim_link.hpp"
#include "ui/maintenance/firmware.hpp"

namespace {

using cps::Bytes;

// Builds the 16-byte version field: shorter text is padded with zeros, longer text is cut. Text of
// exactly 16 characters fills it and leaves no zero at the end.
Bytes field(std::string_view text) {
  Bytes bytes(16, 0);
  std::copy_n(text.begin(), std::min<std::size_t>(text.size(), 16), bytes.begin());
  return bytes;
}

TEST(ParseBootVersion, KeepsThePrintableTextBeforeTheAtSignWithoutBL) {
  // The text ends at the first "@" or unprintable byte; then blanks and a leading "BL" in either
  // case go. The prefix is removed whatever follows it, so "BLACK" gives "ACK".
  const std::vector<std::pair<Bytes, std::string>> cases = {
      {field("BL8.01.10"), "8.01.10"},
      {field("bl 8.01.10 "), "8.01.10"},
      {field("  8.01.10@2024"), "8.01.10"},
      {field("BL8.01.10 @ x"), "8.01.10"},
      {field("8.01.10\x01zz"), "8.01.10"},
      {field("BLACK"), "ACK"},
      {field("BL"), ""},
      {field("@8.01.10"), ""},
      {field(""), ""},
      {field("0123456789ABCDEF"), "0123456789ABCDEF"},
  };
  for (const auto& [bytes, expected] : cases) {
    EXPECT_EQ(cps::parseBootVersion(bytes), expected) << std::string(bytes.begin(), bytes.end());
  }
}

class BootloaderArguments : public ::testing::Test {
 protected:
  std::shared_ptr<radiosim::SimBootloader> boot = std::make_shared<radiosim::SimBootloader>();
  std::shared_ptr<radiosim::SimLink> link = radiosim::SimLink::plugInto(boot);
};

TEST_F(BootloaderArguments, AreCheckedBeforeAnythingIsSent) {
  cps::Bootloader session(*link, std::make_unique<cps::BufferedReader>(*link), "8.01.10");
  // Set by hand in place of a connect, so that WriteBlock gets as far as its argument checks with
  // nothing sent.
  session.Total = 3;
  auto shortBlock = session.WriteBlock(0, Bytes(255, 0));
  ASSERT_FALSE(shortBlock);
  EXPECT_EQ(shortBlock.error().text(), "BL 数据块必须为 256 B");
  // Blocks count from 0, so with a total of 3 the last valid number is 2.
  auto pastEnd = session.WriteBlock(3, Bytes(256, 0));
  ASSERT_FALSE(pastEnd);
  EXPECT_EQ(pastEnd.error().text(), "BL 数据块序号 3 超出总数 3");
  auto english = session.connect("8.02.16");
  ASSERT_FALSE(english);
  EXPECT_EQ(english.error().text(), "BL 只接受 8.01.x 应用，当前升级包版本为 8.02.16");
  // The right beginning is not enough: the third part of the version is missing.
  auto bare = session.connect("8.01");
  ASSERT_FALSE(bare);
  auto stats = boot->stats();
  // The counters are unsigned, so their sum is 0 only if none of them has moved.
  EXPECT_EQ(stats.connects + stats.blocks + stats.ignored, 0u);
}

cps::SerialPort port(std::string path, std::string vid, std::string pid) {
  cps::SerialPort p;
  p.Path = std::move(path);
  p.VID = std::move(vid);
  p.PID = std::move(pid);
  return p;
}

TEST(BootProbeCandidates, AreTheRequestedPortOrThePortsOfRadioAndCable) {
  const std::vector<cps::SerialPort> ports = {
      port("/dev/ttyACM0", "36b7", "0001"), port("/dev/ttyUSB0", "1A86", "7523"), port("/dev/ttyUSB1", "0403", "6001"),
      port("", "36b7", "0001"),             port("/dev/ttyS0", "", ""),           port("/dev/ttyACM1", "36B7", "0002"),
  };
  // Two ports fit by vendor and product together. 36B7 with product 0002 is left out, and so is
  // the entry without a path, although its numbers fit.
  EXPECT_EQ(ui::bootProbeCandidates(ports, ""), (std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyUSB0"}));
  EXPECT_EQ(ui::bootProbeCandidates(ports, " \t"), (std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyUSB0"}));
  // A requested port is trimmed and taken as it is, without a look at its vendor or product; the
  // next case is not even in the list.
  EXPECT_EQ(ui::bootProbeCandidates(ports, " /dev/ttyS0 "), (std::vector<std::string>{"/dev/ttyS0"}));
  EXPECT_EQ(ui::bootProbeCandidates(ports, "/dev/pts/9"), (std::vector<std::string>{"/dev/pts/9"}));
  EXPECT_TRUE(ui::bootProbeCandidates({}, "").empty());
}

TEST(BootProbeResult, LeavesOutEmptyFields) {
  // An empty version or error is missing from the JSON altogether, not sent as an empty string.
  EXPECT_EQ(ui::Json(ui::BootProbeResult{"/dev/a", "8.01.10", ""}).dump(), R"({"port":"/dev/a","version":"8.01.10"})");
  EXPECT_EQ(ui::Json(ui::BootProbeResult{"/dev/b", "", "x"}).dump(), R"({"port":"/dev/b","error":"x"})");
}

}  // namespace
