#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/core/app.hpp"

namespace testing_support {

// Records the events an App emits, from whichever thread emits them.
class EventLog {
 public:
  // Makes this log the app's event sink.
  void attach(ui::App& app) {
    app.configure([&](ui::Dependencies& uses) {
      uses.events = [this](std::string_view event, const ui::Json& payload) -> cps::Result<void> {
        std::lock_guard lock(mu_);
        events_.emplace_back(std::string(event), payload);
        return {};
      };
    });
  }

  std::vector<ui::Json> payloadsOf(std::string_view name) {
    std::lock_guard lock(mu_);
    std::vector<ui::Json> out;
    for (const auto& [event, payload] : events_) {
      if (event == name) out.push_back(payload);
    }
    return out;
  }

 private:
  std::mutex mu_;
  std::vector<std::pair<std::string, ui::Json>> events_;
};

}  // namespace testing_support
