/*
 * Covers the way from a device's USB identity to the port list, the check of a port name typed by
 * a user, and the shutdown of the port monitor. The description and list tests work on made-up
 * identities and need no hardware. The name tests do touch the file system, through a temporary
 * directory of links and through /dev/null as a character device that is present on Linux. The
 * monitor test needs udev and is skipped where it cannot be watched.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cps/link/port_monitor.hpp"
#include "cps/link/serial_ports.hpp"

namespace {

namespace fs = std::filesystem;
using cps::PortIdentity;
using cps::SerialPort;

// One message serves all refusals of a name, whether its form or the file it leads to is at fault.
constexpr const char* kBadName = "串口应为设备路径，例如 /dev/ttyACM0";

struct KindCase {
  std::string vid, pid;
  std::string kind, lowerVid, lowerPid;
  bool normalRadio;
};

TEST(DescribePort, KindAndNormalRadioFollowTheUsbIds) {
  // Ids match in either case: the label shows them in upper case, the VID and PID fields in lower
  // case. Both ids must match for a normal radio, so 36B7 with product 0002 is an ordinary USB
  // port.
  const std::vector<KindCase> cases = {
      {"36B7", "0001", "应用串口 36B7:0001", "36b7", "0001", true},
      {"36b7", "0001", "应用串口 36B7:0001", "36b7", "0001", true},
      {"36b7", "0002", "USB 串口 36B7:0002", "36b7", "0002", false},
      {"1A86", "7523", "USB 串口 1A86:7523", "1a86", "7523", false},
      {"1a86", "7523", "USB 串口 1A86:7523", "1a86", "7523", false},
      {"", "", "USB 串口", "", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.vid + ":" + c.pid);
    SerialPort port = cps::describePort({"/dev/ttyACM0", c.vid, c.pid, "SN1", "Maker", "Radio"});
    EXPECT_EQ(port.Kind, c.kind);
    EXPECT_EQ(port.VID, c.lowerVid);
    EXPECT_EQ(port.PID, c.lowerPid);
    EXPECT_EQ(port.NormalRadio, c.normalRadio);
    EXPECT_EQ(port.Path, "/dev/ttyACM0");
    EXPECT_EQ(port.Device, "/dev/ttyACM0");
    EXPECT_EQ(port.Serial, "SN1");
    EXPECT_EQ(port.Manufacturer, "Maker");
    EXPECT_EQ(port.Product, "Radio");
  }
}

TEST(DescribePort, JsonHasTheRecordKeysInOrder) {
  nlohmann::ordered_json json = cps::describePort({"/dev/ttyUSB0", "1A86", "7523", "", "", "USB Serial"});
  // The dump is compared as text, so a changed key order fails here even if the values are the
  // same.
  EXPECT_EQ(json.dump(),
            R"({"path":"/dev/ttyUSB0","device":"/dev/ttyUSB0","kind":"USB 串口 1A86:7523","vid":"1a86","pid":"7523",)"
            R"("serial":"","manufacturer":"","product":"USB Serial","normalRadio":false})");
}

SerialPort portAt(const std::string& path, const std::string& serial = "") {
  return cps::describePort(PortIdentity{path, "", "", serial, "", ""});
}

TEST(FinishPortList, KeepsTheFirstOfEachPathSortedByBytes) {
  // Bytes decide the order, not numbers or letter case: 'T' (0x54) sorts before 't' (0x74), ACM10
  // before ACM2 because '1' is below '2', and 0xE4 last because bytes compare as unsigned.
  std::vector<SerialPort> listed = cps::finishPortList({
      portAt("/dev/ttyUSB0"),
      portAt("/dev/ttyACM2", "first"),
      portAt("/dev/ttyACM10"),
      portAt("/dev/ttyACM2", "second"),
      portAt("/dev/\xE4\xB8\xB2"),
      portAt("/dev/TTY"),
  });
  std::vector<std::string> paths;
  for (const auto& port : listed) paths.push_back(port.Path);
  EXPECT_EQ(paths, (std::vector<std::string>{"/dev/TTY", "/dev/ttyACM10", "/dev/ttyACM2", "/dev/ttyUSB0",
                                             "/dev/\xE4\xB8\xB2"}));
  EXPECT_EQ(listed[2].Serial, "first");
  EXPECT_TRUE(cps::finishPortList({}).empty());
}

class NormalizeCOMPort : public ::testing::Test {
 protected:
  // The process id in the directory name keeps test processes that run at the same time out of
  // each other's files.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("serial-name-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    std::ofstream(dir_ / "file") << "not a device";
    fs::create_symlink("/dev/null", dir_ / "device-link");
    fs::create_symlink(dir_ / "file", dir_ / "file-link");
    fs::create_symlink(dir_ / "gone", dir_ / "dangling-link");
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string in(const char* name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

TEST_F(NormalizeCOMPort, AcceptsAbsolutePathsOfCharacterDevices) {
  // Surrounding whitespace is dropped, repeated slashes and "." are folded, and a link is replaced
  // by the device it leads to.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/dev/null", "/dev/null"},
      {" \t/dev/null\r\n", "/dev/null"},
      {"/dev/./null", "/dev/null"},
      {"//dev//null", "/dev/null"},
      {in("device-link"), "/dev/null"},
  };
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(name);
    auto normalized = cps::normalizeCOMPort(name);
    ASSERT_TRUE(normalized.has_value()) << normalized.error().text();
    EXPECT_EQ(*normalized, expected);
  }
}

TEST_F(NormalizeCOMPort, PassesPathsWhereNothingExists) {
  EXPECT_EQ(cps::normalizeCOMPort("  /dev/ttyACM-absent-7 ").value_or("failed"), "/dev/ttyACM-absent-7");
  // A link without a target passes under its own path, not the target's.
  EXPECT_EQ(cps::normalizeCOMPort(in("dangling-link")).value_or("failed"), in("dangling-link"));
}

TEST_F(NormalizeCOMPort, RefusesEverythingElse) {
  // A path below a regular file is refused, unlike one that merely does not exist. The last name
  // holds a NUL after nine characters, and a C call would see just /dev/null in it.
  const std::vector<std::string> cases = {
      "",
      "   ",
      "COM3",
      "ttyACM0",
      "dev/ttyACM0",
      "./null",
      "~/port",
      in("file"),
      in("file-link"),
      dir_.string(),
      "/dev",
      in("file") + "/below",
      std::string("/dev/null\0x", 11),
  };
  for (const auto& name : cases) {
    SCOPED_TRACE(name);
    auto normalized = cps::normalizeCOMPort(name);
    ASSERT_FALSE(normalized.has_value()) << *normalized;
    EXPECT_EQ(normalized.error().text(), kBadName);
  }
}

// The wake-up ends the monitor's wait on udev; a broken one would hang here.
TEST(SystemPortMonitor, StopsWhileNoPortChanges) {
  auto monitor = cps::systemPortMonitor();
  auto started = monitor->start([] {});
  if (!started) GTEST_SKIP() << "udev cannot be watched here: " << started.error().text();
  EXPECT_FALSE(monitor->start([] {})) << "one watch per monitor";
  // Destroys the monitor while its watch is running, so the destructor has to end the wait by
  // itself.
  monitor.reset();
}

}  // namespace
