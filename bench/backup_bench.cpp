// A partitioned backup with channels and resources (4302 block reads) from the
// simulated radio at emulated 38400-baud wire time, reported as a ratio to the
// wire-time bound; and the digest and file text of a full backup in memory.

#include <benchmark/benchmark.h>

#include <chrono>

#include "cps/channels/channel_storage.hpp"
#include "cps/maintenance/backup.hpp"
#include "cps/memory/memory_map.hpp"
#include "wire_time_radio.hpp"

namespace {

double bytesSeconds(std::uint32_t size) {
  double seconds = 0;
  for (std::uint32_t at = 0; at < size; at += cps::kMaxBlock) {
    seconds += WireTimeRadio::blockSeconds(std::min<std::size_t>(cps::kMaxBlock, size - at));
  }
  return seconds;
}

// Every block the capture reads, at its own length.
double backupWireBound() {
  double seconds = 0;
  for (const cps::Region& region : cps::RegionCatalog()) seconds += bytesSeconds(region.Size);
  seconds += bytesSeconds(cps::kBackupAttributeBytes);
  seconds += cps::kChannelCount * WireTimeRadio::blockSeconds(cps::kChannelRecordBytes);
  return seconds + bytesSeconds(cps::kResourceWindowBytes);
}

void BM_PartitionedBackupOverPty(benchmark::State& state) {
  auto radio = WireTimeRadio::open();
  if (!radio) return state.SkipWithError(radio.error().text().c_str());
  const double bound = backupWireBound();
  double elapsed = 0;
  for (auto _ : state) {
    auto started = std::chrono::steady_clock::now();
    auto backup = cps::ReadBackup(cps::Context::background(), *radio->radio, true, true, [](const cps::Progress&) {});
    elapsed += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!backup) return state.SkipWithError(backup.error().text().c_str());
    benchmark::DoNotOptimize(backup->SHA256.data());
  }
  state.counters["wire_bound_s"] = bound;
  state.counters["ratio_to_wire_bound"] = elapsed / (bound * static_cast<double>(state.iterations()));
  (void)radio->serial.close();
}

// A full backup cut from an in-memory capture, then digested and encoded.
void BM_FullBackupDigestAndText(benchmark::State& state) {
  cps::Backup backup;
  backup.Format = std::string(cps::kFullBackupFormat);
  for (const cps::FullWindowRange& range : cps::kFullWindowRanges) {
    backup.Window.push_back({range.Start, cps::Bytes(range.size(), 0x5A)});
  }
  for (auto _ : state) {
    auto digest = cps::backupDigest(backup);
    backup.SHA256 = digest;
    auto text = cps::EncodeBackup(backup);
    if (!text) return state.SkipWithError(text.error().text().c_str());
    benchmark::DoNotOptimize(text->data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(0x1FD000) * state.iterations());
}

BENCHMARK(BM_PartitionedBackupOverPty)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_FullBackupDigestAndText)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
