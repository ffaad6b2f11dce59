/*
 * Times channel work in memory: decoding a catalogue with every slot used, and applying one edit
 * to a blank record. The images are built before the timed loops and read through an offline
 * radio, so neither set-up nor a link counts.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "cps/channels/channel_storage.hpp"

namespace {

constexpr std::uint32_t kAttributes = 0x11000;

// An offline image with all 999 slots used, named in ASCII or in Chinese.
cps::Bytes fullImage(const std::string& name) {
  cps::Bytes image(cps::kWindowSize, 0xFF);
  auto edit = cps::NewChannelTemplate();
  edit.Name = name;
  edit.RxTone = cps::DecodeTone(1, 885);
  // Encoded once and copied to each slot, so the two catalogue runs differ only in the name.
  auto record = *cps::applyChannelFields(cps::Bytes(cps::kChannelRecordBytes, 0), nullptr, edit);
  for (int slot = 0; slot < cps::kChannelCount; ++slot) {
    std::ranges::copy(record, image.begin() + slot * cps::kChannelRecordBytes);
    image[kAttributes + slot] = 0x02;
  }
  return image;
}

// Decoding of a full catalogue as the grid read does it, without radio exchanges.
void decodeFullCatalogue(benchmark::State& state, const std::string& name) {
  auto radio = cps::Radio::OpenOffline(fullImage(name));
  // One byte per slot: 999 are set and the last 25 of the 1024 keep the 0xFF fill.
  cps::Bytes attributes(radio->memory().begin() + kAttributes, radio->memory().begin() + kAttributes + 1024);
  for (auto _ : state) {
    auto read = cps::ReadChannelBlocks(cps::Context::background(), *radio, attributes, {});
    // A read that fails or loses channels stops the run instead of posting a fast time.
    if (!read || read->Catalog.ValidCount != cps::kChannelCount) {
      state.SkipWithError("catalogue did not decode");
      return;
    }
    benchmark::DoNotOptimize(read);
  }
  // Counts channels, not passes, so the reported rate is per channel.
  state.SetItemsProcessed(state.iterations() * cps::kChannelCount);
}

void applyWholeEdit(benchmark::State& state) {
  auto edit = cps::NewChannelTemplate();
  edit.Name = "中继台";
  cps::Bytes record(cps::kChannelRecordBytes, 0);
  for (auto _ : state) {
    auto out = cps::applyChannelFields(record, nullptr, edit);
    benchmark::DoNotOptimize(out);
  }
}

BENCHMARK_CAPTURE(decodeFullCatalogue, ascii_names, std::string("REPEATER"));
BENCHMARK_CAPTURE(decodeFullCatalogue, chinese_names, std::string("中继台八"));
BENCHMARK(applyWholeEdit);

}  // namespace

BENCHMARK_MAIN();
