// The configuration preview of the node settings on a 1-MiB configuration
// (thousands of custom rules): the JSON colouring, and the first view (the
// colouring, the code view and the tree the page is sent). The page itself as
// the web surface handles it: its first view, from the configuration's arrival
// to the first message for the page (goal: under 150 ms), and a scroll of a
// screenful (goal: within a 16-ms frame).
#include <benchmark/benchmark.h>

#include <string>

#include "screens/node/settings/developer_pages.h"
#include "screens/node/settings/json_spans.h"
#include "shell/home/scaffold_connection.h"
#include "surface_page.h"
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

// The preview's configuration, as a start would build it.
struct MegabyteConnection : shell::ScaffoldConnection {
  Task<std::optional<std::string>> generateCurrentConfigJson() override { co_return config(); }
};

struct PreviewPage : bench::SurfacePage {
  PreviewPage() { shell::ScaffoldConnection::install(std::make_shared<MegabyteConnection>()); }
  ~PreviewPage() {
    runtime.navigator().clear();
    shell::ScaffoldConnection::install(nullptr);
  }
  // The page pushed, its configuration arrived, and the first message for the page.
  std::size_t open() {
    screens::settings::pushConfigPreviewPage(&runtime.navigator());
    return send();
  }
};

void BM_FirstViewOfThePreviewPage(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      PreviewPage page;
      state.ResumeTiming();
      bytes = page.open();
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  state.counters["bytes_sent"] = static_cast<double>(bytes);
}
BENCHMARK(BM_FirstViewOfThePreviewPage)->Unit(benchmark::kMillisecond);

// A screenful down per step, through the first 2,000 lines and back to the top.
void BM_ScrollThePreviewPage(benchmark::State& state) {
  PreviewPage page;
  page.open();
  const std::string id = page.idOf([](const ui::Element& e) { return e.key() == "preview_lines" && e.handles("scroll"); });
  if (id.empty()) {
    state.SkipWithError("the preview is not a windowed list");
    return;
  }
  double offset = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    offset = offset >= 2000 * 15 ? 0 : offset + 600;
    page.runtime.fire(id, "scroll", Json{{"offset", offset}, {"viewport", 600.0}});
    bytes = page.send();
  }
  state.counters["bytes_sent"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ScrollThePreviewPage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
