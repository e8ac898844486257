// The configuration preview of the node settings on a 1-MiB configuration
// (thousands of custom rules): the JSON colouring, and the first view (the
// colouring, the code view and the tree the page is sent).
#include <benchmark/benchmark.h>

#include <string>

#include "screens/node/settings/json_spans.h"
#include "ui/element/widgets.h"

namespace {

using namespace zvk;

std::string megabyteConfig() {
  Json rules = Json::array();
  // About 250 bytes a rule once indented: 4,800 rules make a mebibyte.
  for (int i = 0; i < 4800; ++i) {
    rules.push_back(Json{{"domain_suffix", Json::array({"host" + std::to_string(i) + ".example.com"})},
                         {"ip_cidr", Json::array({"10." + std::to_string(i % 256) + ".0.0/16"})},
                         {"port", 443 + i % 7},
                         {"invert", i % 2 == 0},
                         {"outbound", i % 3 ? "direct" : "proxy"}});
  }
  Json config{{"log", {{"level", "warn"}, {"timestamp", true}}},
              {"inbounds", Json::array({Json{{"type", "mixed"}, {"listen", "127.0.0.1"}, {"listen_port", 10793}}})},
              {"route", {{"rules", std::move(rules)}, {"final", "proxy"}, {"auto_detect_interface", nullptr}}}};
  return config.dump(2);
}

const std::string& config() {
  static const std::string c = megabyteConfig();
  return c;
}

void BM_ColourPreview(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(screens::settings::buildJsonSpans(config(), false));
  state.counters["bytes"] = static_cast<double>(config().size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * config().size()));
}
BENCHMARK(BM_ColourPreview)->Unit(benchmark::kMillisecond);

void BM_FirstViewOfPreview(benchmark::State& state) {
  for (auto _ : state) {
    const auto lines = screens::settings::buildJsonSpans(config(), true);
    const ui::Element view = ui::scroll(ui::codeView(lines, {.fontSize = 12, .lineHeight = 1.25}));
    benchmark::DoNotOptimize(view.toJson().dump());
  }
}
BENCHMARK(BM_FirstViewOfPreview)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
