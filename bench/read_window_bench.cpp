/*
 * Measures how fast the host can issue block reads over a serial and a Bluetooth session. Both
 * captures share one body, which differs only in the simulator option and in the call that opens
 * the session. Setup happens once, and each iteration then walks the window from address 0 upward.
 */
#include <benchmark/benchmark.h>

#include "cps/session/radio.hpp"
#include "sim_link.hpp"
#include "sim_radio.hpp"

namespace {

// Reads the whole memory window block by block from the in-process simulated radio,
// without wire-time emulation: what remains is the host's cost per exchange.
void readWholeWindow(benchmark::State& state, bool bluetooth) {
  radiosim::Options options;
  options.bluetooth = bluetooth;
  auto sim = std::make_shared<radiosim::SimRadio>(options);
  auto link = radiosim::SimLink::plugInto(sim);
  auto opened = bluetooth ? cps::Radio::OpenBluetoothRadio(link) : cps::Radio::OpenRadio(link);
  if (!opened) {
    state.SkipWithError(opened.error().text().c_str());
    return;
  }
  // Only a reference into `opened`, which therefore has to live as long as the loop.
  cps::Radio& radio = **opened;

  // Matches the loop below as long as the window is a whole number of blocks.
  constexpr std::size_t kBlocks = cps::kWindowSize / cps::kMaxBlock;
  for (auto _ : state) {
    for (std::uint32_t address = 0; address < cps::kWindowSize; address += cps::kMaxBlock) {
      auto block = radio.ReadBlock(address, cps::kMaxBlock);
      if (!block) {
        state.SkipWithError(block.error().text().c_str());
        return;
      }
      benchmark::DoNotOptimize(block->data());
    }
  }
  // kIsRate divides the total by the elapsed time, so this shows blocks per second.
  state.counters["blocks"] =
      benchmark::Counter(static_cast<double>(kBlocks * state.iterations()), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<std::int64_t>(cps::kWindowSize * state.iterations()));
}

BENCHMARK_CAPTURE(readWholeWindow, serial, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(readWholeWindow, bluetooth, true)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
