// Reads the `messages` region (16384 bytes, 128 blocks) from the simulated radio over its
// pseudo-terminal at emulated 38400-baud wire time, and reports the elapsed time as a
// ratio to the wire-time bound: one request at a time, (16 + 8) request bytes and
// (140 + 8) reply bytes per block, 10 bits a byte.

#include <benchmark/benchmark.h>

#include <chrono>

#include "cps/memory/memory_map.hpp"
#include "wire_time_radio.hpp"

namespace {

void BM_MessagesRegionOverPty(benchmark::State& state) {
  auto radio = WireTimeRadio::open();
  if (!radio) return state.SkipWithError(radio.error().text().c_str());
  const cps::Region& messages = *cps::LookupRegion("messages", cps::RegionScope::Catalogue);
  const double bound = WireTimeRadio::blockSeconds(cps::kMaxBlock) * static_cast<double>(messages.blocks());

  double elapsed = 0;
  for (auto _ : state) {
    auto started = std::chrono::steady_clock::now();
    auto bytes = cps::ReadRegion(cps::Context::background(), *radio->radio, messages);
    elapsed += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!bytes) return state.SkipWithError(bytes.error().text().c_str());
    benchmark::DoNotOptimize(bytes->data());
  }
  state.counters["wire_bound_s"] = bound;
  state.counters["ratio_to_wire_bound"] = elapsed / (bound * static_cast<double>(state.iterations()));
  (void)radio->serial.close();
}

BENCHMARK(BM_MessagesRegionOverPty)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
