// Channel CSV and DAT project codecs on full tables: parsing and planning a 999-row
// CSV (either layout), exporting one, opening and exporting a DAT file (without the file's own I/O).

#include <benchmark/benchmark.h>

#include "cps/channels/channel_codec.hpp"
#include "cps/channels/channel_csv.hpp"
#include "cps/channels/csv_common.hpp"
#include "cps/channels/dat_project.hpp"

namespace {

constexpr std::size_t kAttributes = 0x11000;

// 999 used channels with names, tones and offsets, in a DAT-sized image.
cps::Bytes fullImage() {
  // Whatever the loop does not write, beyond the records and attributes, stays 0xFF.
  cps::Bytes image(cps::kDATBytes, 0xFF);
  // Slots count from 1 here, so the offsets below subtract one: slot 1 has its record at 0 and its
  // attribute at 0x11000.
  for (int slot = 1; slot <= cps::kChannelCount; ++slot) {
    auto edit = cps::NewChannelTemplate();
    // Slot 1 gets 430012500 Hz and slot 999 gets 442487500 Hz; with the numbered names, no two
    // rows are alike.
    edit.FrequencyHz = 430000000 + static_cast<std::uint64_t>(slot) * 12500;
    edit.Name = "中继" + std::to_string(slot);
    edit.OffsetHz = 5000000;
    edit.Direction = 2;
    edit.RxTone = cps::DecodeTone(1, 885);
    edit.TxTone = cps::DecodeTone(2, 19);
    auto record = *cps::applyChannelFields(cps::Bytes(cps::kChannelRecordBytes, 0), nullptr, edit);
    std::ranges::copy(record, image.begin() + (slot - 1) * cps::kChannelRecordBytes);
    image[kAttributes + slot - 1] = 0x05;
  }
  return image;
}

// A view, not a copy: the image has to outlive it, so pass a named image and not a temporary.
std::span<const std::uint8_t> recordsOf(const cps::Bytes& image) {
  return std::span(image).first(cps::kChannelCount * cps::kChannelRecordBytes);
}
// Covers the 999 attribute bytes and the 25 fill bytes after them.
std::span<const std::uint8_t> attributesOf(const cps::Bytes& image) { return std::span(image).subspan(kAttributes, 1024); }

void BM_ParseAndPlanChannelCSV(benchmark::State& state) {
  const cps::Bytes image = fullImage();
  // Exported once outside the loop, so only parsing and planning are timed. The plan is made
  // against the same image the file came from, so its rows match the channels already there.
  const cps::Bytes file = *cps::ExportChannelCSV(attributesOf(image), recordsOf(image));
  for (auto _ : state) {
    auto parsed = cps::ParseChannelCSV(file);
    auto plan = cps::BuildChannelCSVUpdates(parsed->Rows, attributesOf(image), recordsOf(image));
    benchmark::DoNotOptimize(plan);
  }
}
BENCHMARK(BM_ParseAndPlanChannelCSV)->Unit(benchmark::kMillisecond);

void BM_ExportChannelCSV(benchmark::State& state) {
  const cps::Bytes image = fullImage();
  // DoNotOptimize keeps the compiler from dropping an export whose result is not used.
  for (auto _ : state) benchmark::DoNotOptimize(cps::ExportChannelCSV(attributesOf(image), recordsOf(image)));
}
BENCHMARK(BM_ExportChannelCSV)->Unit(benchmark::kMillisecond);

void BM_ParseAndPlanCommonCSV(benchmark::State& state) {
  const cps::Bytes image = fullImage();
  // The common layout's export returns a structure, of which only the file is needed here.
  const cps::Bytes file = cps::ExportCommonChannelCSV(attributesOf(image), recordsOf(image))->File;
  for (auto _ : state) {
    // This layout is parsed in two steps, text to table and table to rows; both are inside the
    // timing.
    auto rows = cps::readCSVTable(file);
    auto parsed = cps::ParseCommonChannelCSV(*rows);
    auto plan = cps::BuildCommonCSVUpdates(parsed->Rows, attributesOf(image), recordsOf(image));
    benchmark::DoNotOptimize(plan);
  }
}
BENCHMARK(BM_ParseAndPlanCommonCSV)->Unit(benchmark::kMillisecond);

void BM_ExportCommonCSV(benchmark::State& state) {
  const cps::Bytes image = fullImage();
  for (auto _ : state) benchmark::DoNotOptimize(cps::ExportCommonChannelCSV(attributesOf(image), recordsOf(image)));
}
BENCHMARK(BM_ExportCommonCSV)->Unit(benchmark::kMillisecond);

void BM_OpenDAT(benchmark::State& state) {
  const cps::Bytes file = fullImage();
  // The image is built once and stays in memory, so the loop times the import alone.
  for (auto _ : state) benchmark::DoNotOptimize(cps::ImportDAT(file, true));
}
BENCHMARK(BM_OpenDAT)->Unit(benchmark::kMillisecond);

void BM_ExportDATOverItsEnvelope(benchmark::State& state) {
  // Envelope and regions come from the same import, done before timing; `imported` stays alive
  // through the loop, which passes a pointer into it.
  const auto imported = *cps::ImportDAT(fullImage(), true);
  for (auto _ : state) benchmark::DoNotOptimize(cps::ExportDAT(&imported.Envelope, imported.Regions));
}
BENCHMARK(BM_ExportDATOverItsEnvelope)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
