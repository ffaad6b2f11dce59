/*
 * Measures how close a firmware flash comes to the speed of its serial line. The container is read
 * and parsed once, a simulated boot loader is served on a pseudo-terminal, and the one port opened
 * on it carries the flash of each iteration. Progress callbacks stamp the start and the end, and
 * their difference is both the manual iteration time and the source of the ratio.
 */
#include <benchmark/benchmark.h>

#include <chrono>

#include "cps/link/frame.hpp"
#include "cps/link/serial_link.hpp"
#include "cps/maintenance/bootloader.hpp"
#include "cps/platform/files.hpp"
#include "pty_server.hpp"
#include "sim_bootloader.hpp"
#include "sim_frame.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Flashes the assembled test application into the simulated boot loader on a
// pseudo-terminal whose bytes take their time at 38400 baud. `ratio` is the time from
// the first block to the last acknowledgement over the wire time of those blocks and
// acknowledgements alone.
void flashTestApplication(benchmark::State& state) {
  auto container = cps::readFileLimited(TEST_FIRMWARE_CONTAINER, cps::kFirmwareContainerMax);
  auto firmware = container ? cps::ParseFirmware(*container) : cps::Result<cps::Firmware>(cps::fail(container.error()));
  if (!firmware) {
    state.SkipWithError(firmware.error().text().c_str());
    return;
  }
  auto boot = std::make_shared<radiosim::SimBootloader>(radiosim::BootOptions{.wireTime = true});
  auto server = radiosim::PtyServer::open(boot);
  auto port = server ? cps::OpenSerial((*server)->slavePath()) : cps::Result<cps::OpenedSerial>(cps::fail(server.error()));
  if (!port) {
    state.SkipWithError(port.error().text().c_str());
    return;
  }

  // Rounds up, because a partly filled last block still costs a whole exchange: one byte more than
  // a full block gives 2.
  const std::size_t blocks = (firmware->Raw.size() + cps::kBootBlockBytes - 1) / cps::kBootBlockBytes;
  const auto bound = static_cast<double>(blocks) *
                     std::chrono::duration<double>(radiosim::wireTimeOf(cps::boot::kBlockBytes + cps::kFrameOverhead) +
                                                   radiosim::wireTimeOf(cps::boot::kAckBytes + cps::kFrameOverhead))
                         .count();
  double blocksSeconds = 0;
  for (auto _ : state) {
    // One boot loader object serves all iterations, so it is restarted before each flash.
    boot->restart();
    Clock::time_point first{};
    Clock::time_point last{};
    auto outcome = cps::FlashFirmwareContext(cps::Context::background(), *port->link, &*firmware, [&](const cps::Progress& p) {
      // Whatever runs before the first write report stays out of the measured time.
      if (p.Stage == "write" && p.Done == 1) first = Clock::now();
      if (p.Stage == "done") last = Clock::now();
    });
    if (!outcome.status) {
      state.SkipWithError(outcome.status.error().text().c_str());
      break;
    }
    const double seconds = std::chrono::duration<double>(last - first).count();
    blocksSeconds += seconds;
    state.SetIterationTime(seconds);
  }
  (void)port->close();
  const auto runs = static_cast<double>(state.iterations());
  state.counters["blocks"] = static_cast<double>(blocks);
  state.counters["bound_s"] = bound;
  // The sum covers all iterations while the bound covers one flash, hence the division by runs
  // first; without runs the ratio is 0.
  state.counters["ratio"] = runs > 0 ? blocksSeconds / runs / bound : 0;
}

// Manual time makes the value given to SetIterationTime the reported one.
BENCHMARK(flashTestApplication)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5)->Repetitions(3)
    ->ReportAggregatesOnly(false);

}  // namespace

BENCHMARK_MAIN();
