#include <iostream>

#include "cps/core/log.hpp"
#include "demo_radio.hpp"
#include "shell/cli/exit_status.hpp"
#include "sim_link.hpp"

namespace {

// Not a COM name, so that no port of the system is hidden behind it.
constexpr const char* kDemoPort = "模拟电台";

// Windows has no pseudo-terminals: the program reaches the radio through a link of its
// own, which the port's name opens.
class LinkedDemoRadio final : public DemoRadio {
 public:
  explicit LinkedDemoRadio(std::shared_ptr<radiosim::SimRadio> radio) : radio_(std::move(radio)) {}

  const std::string& port() const override { return port_; }

  void offerTo(ui::App& app) override {
    listDemoPort(app, port_);
    app.configure([&](ui::Dependencies& uses) {
      uses.openSerial = [radio = radio_, port = port_, system = uses.openSerial](std::string_view name)
          -> cps::Result<cps::OpenedSerial> {
        if (name != port) return system(name);
        return cps::OpenedSerial{radiosim::SimLink::plugInto(radio), []() -> cps::Result<void> { return {}; }};
      };
    });
  }

 private:
  std::shared_ptr<radiosim::SimRadio> radio_;
  std::string port_ = kDemoPort;
};

}  // namespace

cps::Result<std::unique_ptr<DemoRadio>> DemoRadio::start() {
  CPS_ASSIGN_OR_RETURN(auto&& radio, programmedDemoRadio());
  cps::logf("演示模式：模拟电台在程序内，串口名 %s", kDemoPort);
  return std::make_unique<LinkedDemoRadio>(std::move(radio));
}

// Another program could reach the in-process radio through no COM port.
int serveDemoRadio(const cps::Context&) {
  std::cerr << "talvex-cps: Windows 版本无法把模拟电台提供给其他程序；请用 talvex-cps --demo 在本程序中使用它\n";
  return shell::cli::kFailedUnchanged;
}
