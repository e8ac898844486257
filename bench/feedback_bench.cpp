// Shrinking feedback images under the upload limit: a screenshot-sized image
// that fits at the first quality, and a large one that needs lower qualities
// or a smaller scale (the encodings all run on the event loop).
#include <benchmark/benchmark.h>

#include <random>

#include "api/telemetry/feedback_upload_v2.h"
#include "api/image/image_codec.h"

namespace {

using zvk::core::crypto::Bytes;

// Smooth gradients with some grain: closer to a screenshot or photo than noise.
Bytes pictureAsPng(int width, int height) {
  zvk::api::RgbImage image{width, height, Bytes(static_cast<std::size_t>(width) * height * 3)};
  std::mt19937 random(5);
  std::size_t at = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int grain = static_cast<int>(random() % 64);
      image.pixels[at++] = static_cast<std::uint8_t>((x * 255 / width + grain) & 255);
      image.pixels[at++] = static_cast<std::uint8_t>((y * 255 / height + grain) & 255);
      image.pixels[at++] = static_cast<std::uint8_t>(((x ^ y) + grain) & 255);
    }
  }
  return zvk::api::encodePng(image);
}

void shrink(benchmark::State& state, int width, int height) {
  const Bytes png = pictureAsPng(width, height);
  std::size_t out = 0;
  for (auto _ : state) {
    const Bytes shrunk = zvk::api::FeedbackUploadV2::compressUnderMaxBytes(png);
    out = shrunk.size();
    benchmark::DoNotOptimize(shrunk.data());
  }
  state.counters["in_bytes"] = static_cast<double>(png.size());
  state.counters["out_bytes"] = static_cast<double>(out);
}

void BM_ShrinkScreenshot(benchmark::State& state) { shrink(state, 1000, 666); }
void BM_ShrinkLargePhoto(benchmark::State& state) { shrink(state, 3000, 2000); }

BENCHMARK(BM_ShrinkScreenshot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShrinkLargePhoto)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
