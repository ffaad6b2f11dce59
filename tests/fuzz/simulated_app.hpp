// The application with its command table, as a shell drives it, connected to an
// in-process simulated radio holding the demonstration radio's memory. Nothing reaches the computer's ports, Bluetooth or
// windows: the port list is empty, the one port kPort opens onto the simulated radio,
// any other port does not exist (listening on it for a boot loader would otherwise
// wait out the ten seconds of a silent line), and Bluetooth finds no device.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "ble/central.hpp"
#include "demo_image.hpp"
#include "fuzz_support.hpp"
#include "cps/core/format.hpp"
#include "cps/core/system_error.hpp"
#include "cps/link/serial_ports.hpp"
#include "sim_link.hpp"
#include "sim_radio.hpp"
#include "ui/commands/bindings.hpp"
#include "ui/core/app.hpp"

namespace fuzzing {

class NoPorts final : public cps::PortEnumerator {
 public:
  std::vector<cps::SerialPort> list() override { return {}; }
};

class NoBluetoothDevices final : public ble::Central {
 public:
  cps::Result<void> startScan(ble::AdvertisementHandler) override { return {}; }
  cps::Result<void> stopScan() override { return {}; }
  cps::Result<std::shared_ptr<ble::Peripheral>> connect(const cps::Context&, const std::string& address,
                                                        ble::ConnectionHandler) override {
    return cps::fail(cps::Error::plain("没有蓝牙设备 " + address));
  }
};

struct SimulatedApp {
  static constexpr const char* kPort = "/dev/ttyACM0";

  SimulatedApp() {
    // Whatever the commands keep on disk goes to a folder of this run's own.
    const auto home = std::filesystem::temp_directory_path() / ("talvex-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    fuzzing::expect(sim->loadImage(demo).has_value(), "the demonstration image to load");
    app.configure([this](ui::Dependencies& uses) {
      uses.portEnumerator = std::make_shared<NoPorts>();
      uses.openSerial = [this](std::string_view port) -> cps::Result<cps::OpenedSerial> {
        if (port != kPort) return cps::fail(cps::errorf("打开 %s：%w", port, cps::systemError(ENOENT)));
        return cps::OpenedSerial{radiosim::SimLink::plugInto(sim, {.expireIdleReadsAtOnce = true}),
                                 []() -> cps::Result<void> { return {}; }};
      };
      uses.bluetoothCentral = std::make_shared<NoBluetoothDevices>();
      uses.bluetoothScanTime = std::chrono::milliseconds(0);
      uses.events = [](std::string_view, const ui::Json&) -> cps::Result<void> { return {}; };
    });
  }

  // The demonstration radio as it was at the start, connected: a radio a command
  // before wrote to, rebooted or locked is loaded afresh and connected again, so that
  // each input meets the same radio.
  void connectToFreshRadio() {
    const radiosim::Stats stats = sim->stats();
    if (stats.writes > 0 || stats.reboots > 0 || stats.authentications > 0) {
      (void)call("disconnectRadio", ui::Json::object());
      fuzzing::expect(sim->loadImage(demo).has_value(), "the demonstration image to load");
      sim->setStartupPassword(startupPassword);
      sim->setProgrammingKey(programmingKey);
      sim->resetStats();
    }
    // An offline project (a DAT opened or made) also counts as connected; it is closed.
    if (app.portInUse() == kPort) return;
    (void)call("disconnectRadio", ui::Json::object());
    (void)call("connectRadio", {{"port", kPort}});
    fuzzing::expect(app.portInUse() == kPort, "the simulated radio to connect");
  }

  cps::Result<ui::Json> call(const std::string& command, const ui::Json& args) {
    return commands.at(command)(cps::Context::background(), args);
  }

  static cps::Bytes demoImage() {
    auto image = radiosim::demoImage();
    fuzzing::expect(image.has_value(), "the demonstration image");
    return *image;
  }

  std::shared_ptr<radiosim::SimRadio> sim = std::make_shared<radiosim::SimRadio>();
  const cps::Bytes demo = demoImage();
  const std::uint32_t startupPassword = sim->startupPassword();
  const radiosim::ProgrammingKey programmingKey = sim->programmingKey();
  ui::App app{"fuzz"};
  ui::CommandTable commands = ui::Bindings(app);
};

}  // namespace fuzzing
