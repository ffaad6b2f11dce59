// A camera-sized picture (4000 x 3000) decoded to the gray source a startup picture is
// fitted from, and one fit of that source (the whole frame averaged down, dithered):
// what choosing the file costs, and what each step of a slider costs.

#include <benchmark/benchmark.h>

#include "cps/maintenance/picture.hpp"

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

// A gray PNG with detail everywhere, so that neither the encoder nor the averaging
// sees flat runs.
cps::Bytes photoLikePNG() {
  std::vector<std::uint8_t> levels(static_cast<std::size_t>(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) levels[static_cast<std::size_t>(y) * kWidth + x] = static_cast<std::uint8_t>((x * 7 + y * 13 + x * y) % 251);
  }
  return cps::grayPNG(levels, kWidth, kHeight).value_or(cps::Bytes{});
}

void BM_DecodeCameraSizedPNG(benchmark::State& state) {
  const cps::Bytes png = photoLikePNG();
  for (auto _ : state) {
    auto source = cps::DecodePictureFile(png);
    if (!source) return state.SkipWithError(source.error().text().c_str());
    benchmark::DoNotOptimize(source->levels.data());
  }
}

void BM_FitWholeSource(benchmark::State& state) {
  auto source = cps::DecodePictureFile(photoLikePNG());
  if (!source) return state.SkipWithError(source.error().text().c_str());
  const cps::PictureConversion how{.crop = {0, 0, kWidth, kHeight}, .dither = true, .threshold = 128};
  for (auto _ : state) {
    auto picture = cps::ConvertPicture(*source, how);
    if (!picture) return state.SkipWithError(picture.error().text().c_str());
    benchmark::DoNotOptimize(picture->Pixels.data());
  }
}

}  // namespace

BENCHMARK(BM_DecodeCameraSizedPNG)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FitWholeSource)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
