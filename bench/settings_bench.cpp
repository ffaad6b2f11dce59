// Decoding all settings fields and patching one change from region bytes in memory, and
// reading the seven settings regions from the simulated radio at emulated wire time,
// reported as a ratio to the wire-time bound.

#include <benchmark/benchmark.h>

#include <chrono>

#include "cps/config/settings_codec.hpp"
#include "cps/memory/memory_map.hpp"
#include "wire_time_radio.hpp"

namespace {

// Gives each settings region a zero-filled buffer of its catalogue size, so that the codec
// benchmarks run without a radio.
cps::RegionData settingsRegions() {
  cps::RegionData regions;
  for (const std::string& id : cps::settingsRegionIds()) {
    regions.emplace(id, cps::Bytes(cps::LookupRegion(id, cps::RegionScope::Catalogue)->Size, 0));
  }
  return regions;
}

// The regions are built outside the loop, so only the decoding is timed.
void BM_ReadAllSettings(benchmark::State& state) {
  const cps::RegionData regions = settingsRegions();
  for (auto _ : state) {
    auto values = cps::ReadSettings(regions, "");
    if (!values) return state.SkipWithError(values.error().text().c_str());
    benchmark::DoNotOptimize(values->data());
  }
}

// The value arrives as JSON, which lets one body take the number and the strings captured below.
// Regions and changes are const and built once, so each pass patches the same starting bytes.
void BM_PatchOneSetting(benchmark::State& state, const char* id, nlohmann::ordered_json value) {
  const cps::RegionData regions = settingsRegions();
  const cps::SettingChanges changes = {{id, value}};
  for (auto _ : state) {
    auto patched = cps::PatchSettings(regions, changes);
    if (!patched) return state.SkipWithError(patched.error().text().c_str());
    benchmark::DoNotOptimize(patched->changed.data());
  }
}

// Adds up the wire time of the reads, one exchange after another, for comparison with the measured
// time.
double settingsWireBound() {
  double seconds = 0;
  for (const std::string& id : cps::settingsRegionIds()) {
    const cps::Region& region = *cps::LookupRegion(id, cps::RegionScope::Catalogue);
    // The last block of a region may be short: with 128-byte blocks, a 300-byte region counts as
    // 128, 128 and 44.
    for (std::size_t at = 0; at < region.Size; at += cps::kMaxBlock) {
      seconds += WireTimeRadio::blockSeconds(std::min<std::size_t>(cps::kMaxBlock, region.Size - at));
    }
  }
  return seconds;
}

// Opening the radio and computing the bound come before the loop and stay out of the time.
void BM_SettingsRegionsOverPty(benchmark::State& state) {
  auto radio = WireTimeRadio::open();
  if (!radio) return state.SkipWithError(radio.error().text().c_str());
  const double bound = settingsWireBound();

  double elapsed = 0;
  for (auto _ : state) {
    auto started = std::chrono::steady_clock::now();
    auto regions = cps::readRegions(cps::Context::background(), *radio->radio, cps::settingsRegionIds(), "settings-read",
                                    [](const cps::Progress&) {});
    // Summed by hand because the ratio needs the seconds inside the function, where the library's
    // own timing is not at hand.
    elapsed += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!regions) return state.SkipWithError(regions.error().text().c_str());
    benchmark::DoNotOptimize(regions->size());
  }
  state.counters["wire_bound_s"] = bound;
  // The bound is for one pass, so it is scaled by the iterations: 18 s over 3 passes with a bound
  // of 5 s gives 1.2.
  state.counters["ratio_to_wire_bound"] = elapsed / (bound * static_cast<double>(state.iterations()));
  (void)radio->serial.close();
}

BENCHMARK(BM_ReadAllSettings)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PatchOneSetting, u8, "main_channel", 1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PatchOneSetting, text, "welcome_1", "中文你好")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PatchOneSetting, pattern, "dtmf_id", "12*#")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PatchOneSetting, coordinate, "aprs_latitude", "3015.5")->Unit(benchmark::kMicrosecond);
// The iteration count is fixed, since each pass lasts as long as the emulated wire needs.
BENCHMARK(BM_SettingsRegionsOverPty)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
