// Reads the `messages` region (128 blocks) over the Bluetooth LE link: the BlueZ client
// through a private message bus to the simulated radio's BlueZ-shaped service. Reports
// the time per request against the link's own bound, the 120 ms write spacing or the
// simulated notification latency where that is longer.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "ble/bluez_central.hpp"
#include "ble/transport.hpp"
#include "cps/memory/memory_map.hpp"
#include "cps/session/radio.hpp"

extern char** environ;

namespace {

using namespace std::chrono_literals;

// A started program whose first output line has been read; stopped on destruction.
class Started {
 public:
  explicit Started(std::vector<std::string> argv) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    out_ = out[0];
    firstLine_ = readLine();
  }
  ~Started() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
  }
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;

  const std::optional<std::string>& firstLine() const { return firstLine_; }

 private:
  std::optional<std::string> readLine() {
    std::string line;
    pollfd fd{out_, POLLIN, 0};
    while (::poll(&fd, 1, 10000) > 0) {
      char c = 0;
      if (::read(out_, &c, 1) != 1) return std::nullopt;
      if (c == '\n') return line;
      line += c;
    }
    return std::nullopt;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  std::optional<std::string> firstLine_;
};

void BM_MessagesRegionOverBluetooth(benchmark::State& state) {
  const auto latency = std::chrono::milliseconds(state.range(0));
  Started bus({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"});
  if (!bus.firstLine()) return state.SkipWithError("dbus-daemon did not start");
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.firstLine()->c_str(), 1);
  Started sim({RADIO_SIM_BINARY, "--bluez", "--ble-latency", std::to_string(latency.count())});
  if (sim.firstLine() != "bluez ready") return state.SkipWithError("radio-sim --bluez did not start");

  auto central = ble::bluezCentral();
  auto devices = ble::Scan(cps::Context::background(), *central, 300ms);
  if (!devices || devices->empty()) return state.SkipWithError("the scan found no radio");
  auto link = ble::Open(cps::Context::background(), *central, devices->front());
  if (!link) return state.SkipWithError(link.error().text().c_str());
  auto radio = cps::Radio::OpenBluetoothRadio(*link);
  if (!radio) return state.SkipWithError(radio.error().text().c_str());

  const cps::Region& messages = *cps::LookupRegion("messages", cps::RegionScope::Catalogue);
  const double boundMs = static_cast<double>(std::max(ble::LinkTiming{}.writeSpacing, latency).count());
  double elapsed = 0;
  for (auto _ : state) {
    const auto started = std::chrono::steady_clock::now();
    auto bytes = cps::ReadRegion(cps::Context::background(), **radio, messages);
    elapsed += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    if (!bytes) return state.SkipWithError(bytes.error().text().c_str());
    benchmark::DoNotOptimize(bytes->data());
  }
  const double perRequest = elapsed / (static_cast<double>(messages.blocks()) * static_cast<double>(state.iterations()));
  state.counters["ms_per_request"] = perRequest;
  state.counters["bound_ms"] = boundMs;
  state.counters["ratio_to_bound"] = perRequest / boundMs;
  (void)(*link)->Close();
}

// A notification latency below the write spacing, and one above it; the median of
// three reads of the whole region each.
BENCHMARK(BM_MessagesRegionOverBluetooth)
    ->Arg(20)
    ->Arg(150)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
