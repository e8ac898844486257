// The account card's picture as the user waits on it: the card's tree painted
// at three times its size and encoded as PNG (goal: well under 100 ms). The
// first run reads the CJK fonts; the figures are of the runs after it.
//   build/release/bench/card_paint_bench [--benchmark_filter=...]
// With ZVK_CARD_PNG=path the last picture is written there to be looked at.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>

#include "screens/user/credential_card.h"
#include "shell/app_assets.h"
#include "ui/paint/painter.h"

namespace {

void BM_CardPng(benchmark::State& state) {
  const zvk::screens::CredentialCard card{"demo@example.com", "Tmp12345", state.range(0) ? "zevkaro.example" : ""};
  zvk::core::crypto::Bytes png = zvk::screens::credentialCardPng(card);  // loads the fonts
  for (auto _ : state) {
    png = zvk::screens::credentialCardPng(card);
    benchmark::DoNotOptimize(png.data());
  }
  state.counters["png_bytes"] = static_cast<double>(png.size());
  if (const char* path = std::getenv("ZVK_CARD_PNG")) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  }
}
BENCHMARK(BM_CardPng)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The painting alone, without the PNG encoding.
void BM_CardPaint(benchmark::State& state) {
  const zvk::screens::CredentialCard card{"demo@example.com", "Tmp12345", "zevkaro.example"};
  const auto tree = zvk::screens::credentialCardElement(card);
  const zvk::ui::paint::PaintOptions options{.scale = 3, .width = zvk::screens::kCredentialCardWidth,
                                             .assets = zvk::shell::AppAssets::find};
  (void)zvk::ui::paint::paint(tree, options);
  for (auto _ : state) benchmark::DoNotOptimize(zvk::ui::paint::paint(tree, options));
}
BENCHMARK(BM_CardPaint)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
