// The application's command table over an in-process simulated radio, with the
// `progress` and `journal` events it emits.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "confirmations.hpp"
#include "sim_link.hpp"
#include "sim_radio.hpp"
#include "ui/commands/bindings.hpp"
#include "ui/core/app.hpp"

namespace testing_support {

// The constructor swaps two dependencies of `app`: opening a serial port yields a link plugged
// into `sim`, and emitted events land in `events`. Tests then run commands through `call` or its
// wrappers and inspect what was collected.
class SimAppTest : public ::testing::Test {
 protected:
  using Json = ui::Json;
  // The opener installed below ignores its argument, so this name selects no device.
  static constexpr const char* kPort = "/dev/ttyACM0";

  SimAppTest() {
    app.configure([&](ui::Dependencies& uses) {
      uses.openSerial = [this](std::string_view) -> cps::Result<cps::OpenedSerial> {
        return cps::OpenedSerial{radiosim::SimLink::plugInto(sim, {.expireIdleReadsAtOnce = true}),
                                 []() -> cps::Result<void> { return {}; }};
      };
    });
    app.configure([&](ui::Dependencies& uses) {
      uses.events = [this](std::string_view event, const Json& payload) -> cps::Result<void> {
        std::lock_guard lock(eventsMu);
        // Other events are dropped, yet the emitter is still told that they were delivered.
        if (event == "progress" || event == "journal") events.push_back({std::string(event), payload});
        return {};
      };
    });
  }

  // Connects to the simulator with the given firmware version, then forgets the
  // exchanges and events of the connection.
  void connect(const std::string& version = "8.01.49") {
    // Set before connecting, so that the connection already meets this version.
    sim->setOptions({.Version = version});
    auto result = call("connectRadio", {{"port", kPort}});
    ASSERT_TRUE(result) << result.error().text();
    sim->resetStats();
    // Taken only after the command has returned: the event handler locks the same non-recursive
    // mutex, so holding it across `call` would deadlock on an event from this thread.
    std::lock_guard lock(eventsMu);
    events.clear();
  }

  cps::Result<Json> call(const std::string& command, const Json& args = Json::object()) {
    return commands.at(command)(cps::Context::background(), args);
  }

  // The result of a command that must succeed.
  Json ok(const std::string& command, const Json& args = Json::object()) {
    auto result = call(command, args);
    EXPECT_TRUE(result) << command << ": " << result.error().text();
    // ASSERT macros cannot return a value, so a failure is recorded above and the test goes on
    // with a null Json.
    return result ? *result : Json();
  }

  // The error of a command that must be refused.
  cps::Error refusal(const std::string& command, const Json& args = Json::object()) {
    auto result = call(command, args);
    EXPECT_FALSE(result) << command << " was accepted";
    return result ? cps::Error::plain("(accepted)") : result.error();
  }

  // Returns copies in order of arrival, so the caller can examine them without holding the lock.
  std::vector<Json> payloads(const std::string& name) {
    std::lock_guard lock(eventsMu);
    std::vector<Json> out;
    for (const auto& [event, payload] : events) {
      if (event == name) out.push_back(payload);
    }
    return out;
  }

  std::vector<std::string> messages(const std::string& name) {
    std::vector<std::string> out;
    for (const auto& p : payloads(name)) out.push_back(p["message"]);
    return out;
  }

  // Members are destroyed in reverse order: `app` goes before the events, the mutex and the radio
  // that its handlers use.
  std::shared_ptr<radiosim::SimRadio> sim = std::make_shared<radiosim::SimRadio>();
  std::mutex eventsMu;
  std::vector<std::pair<std::string, Json>> events;
  ui::App app{"test"};
  ui::CommandTable commands = ui::Bindings(app);
};

}  // namespace testing_support
