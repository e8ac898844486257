// The rule text editor on a 1,000-rule text: one keystroke's highlighting and
// the field's change check, the same keystroke on the page as the web surface
// handles it (the event, the rebuilt view, the difference for the page), the
// validation and conversion of a save, and a 5 MB list downloaded from the
// stand-in service over loopback and made into a rule set.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "api/request/http_client.h"
#include "core/async/spawn.h"
#include "core/rules/core_rule_storage.h"
#include "core/util/text.h"
#include "screens/node/rules/rule_import.h"
#include "screens/node/rules/rule_syntax.h"
#include "screens/node/rules/rule_text_editor.h"
#include "service/service.h"
#include "shell/theme.h"
#include "ui/nav/route_navigator.h"
#include "ui/page/runtime.h"
#include "ui/web/tree_sync.h"

namespace {

using namespace zvk;

std::string thousandRules() {
  Json rules = Json::array();
  for (int i = 0; i < 1000; ++i) {
    rules.push_back(Json{{"id", std::to_string(i)}, {"type", "RULE_SET"}, {"value", "规则 " + std::to_string(i)},
                         {"action", i % 2 ? "DIRECT" : "PROXY_DEFAULT"}, {"enabled", i % 3 != 0}, {"order", i},
                         {"children", Json::array({Json{{"type", "DOMAIN_SUFFIX"}, {"value", "host" + std::to_string(i) + ".example.com"}},
                                                   Json{{"type", "IP_CIDR"}, {"value", "10." + std::to_string(i % 256) + ".0.0/16"}}})}});
  }
  return core::CoreRuleStorage::rulesToText(rules);
}

const std::string& text() {
  static const std::string t = thousandRules();
  return t;
}

void BM_HighlightKeystroke(benchmark::State& state) {
  std::string edited = text();
  for (auto _ : state) {
    edited.insert(edited.size() / 2, "x");
    for (std::size_t start = 0; start <= edited.size();) {
      const std::size_t nl = std::min(edited.find('\n', start), edited.size());
      benchmark::DoNotOptimize(screens::rules::ruleLineSpans(std::string_view(edited).substr(start, nl - start), false));
      start = nl + 1;
    }
    benchmark::DoNotOptimize(edited == text());
  }
}
BENCHMARK(BM_HighlightKeystroke)->Unit(benchmark::kMillisecond);

// The id of the first element under e with that kind below an element with that key.
std::string fieldId(const ui::Element& e, const std::string& id, bool underKey) {
  const bool under = underKey || e.key() == "rules_text";
  if (under && e.kind() == ui::Kind::TextField) return id;
  for (std::size_t i = 0; i < e.children().size(); ++i) {
    if (auto found = fieldId(e.children()[i], ui::childId(id, e.children()[i], i), under); !found.empty()) return found;
  }
  return {};
}

void BM_KeystrokeOnTheSurface(benchmark::State& state) {
  asio::io_context io;
  ui::Runtime runtime(io.get_executor());
  auto theme = shell::ThemeBuilder::install(runtime, [](std::string) {});
  runtime.navigator().push(screens::rules::RulesTextEditorPage::make(core::CoreRuleStorage::textToRules(text())));
  io.poll();
  ui::TreeSync sync;
  sync.update(runtime.render());
  sync.acknowledge(sync.rev());
  const std::string field = fieldId(runtime.tree(), "r", false);
  if (field.empty()) {
    state.SkipWithError("no text field");
    return;
  }
  std::string edited = text();
  std::size_t bytes = 0;
  for (auto _ : state) {
    edited.insert(edited.size() / 2, "x");
    runtime.fire(field, "change", edited);
    io.poll();
    runtime.markDirty();
    const auto message = sync.update(runtime.render());
    sync.acknowledge(sync.rev());
    bytes = message ? message->size() : 0;
  }
  state.counters["bytes_sent"] = static_cast<double>(bytes);
  runtime.navigator().clear();
}
BENCHMARK(BM_KeystrokeOnTheSurface)->Unit(benchmark::kMillisecond);

void BM_ValidateAndConvertOnSave(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(core::CoreRuleStorage::validateText(text()));
    benchmark::DoNotOptimize(core::CoreRuleStorage::textToRules(text()));
  }
}
BENCHMARK(BM_ValidateAndConvertOnSave)->Unit(benchmark::kMillisecond);

void BM_ParseFiveMegabyteList(benchmark::State& state) {
  std::string list;
  for (int i = 0; list.size() < 5'000'000; ++i) list += "DOMAIN-SUFFIX,host" + std::to_string(i) + ".example.com\n";
  for (auto _ : state) benchmark::DoNotOptimize(core::CoreRuleStorage::parseRuleText(list));
}
BENCHMARK(BM_ParseFiveMegabyteList)->Unit(benchmark::kMillisecond);

// What an import does with a downloaded list: fetch it under the import's
// limits, make it valid UTF-8, read the rules and write the stored list.
void BM_DownloadAndImportFiveMegabytes(benchmark::State& state) {
  standins::StandinService service;
  service.start();
  const std::string url = service.plainRoot() + "/rules/large.txt";
  asio::io_context io;
  std::size_t children = 0;
  for (auto _ : state) {
    api::HttpClientOptions options;
    options.connectTimeoutMs = screens::rules::kRuleDownloadTimeoutMs;
    options.receiveTimeoutMs = screens::rules::kRuleDownloadTimeoutMs;
    options.maxBodyBytes = screens::rules::kRuleDownloadMaxBytes;
    api::HttpClient client(options);
    const auto response = core::runToEnd(io, client.request("GET", url));
    Json set = {{"type", "RULE_SET"}, {"children", core::CoreRuleStorage::parseRuleText(core::text::toValidUtf8(response.body))}};
    children = set["children"].size();
    benchmark::DoNotOptimize(Json::array({std::move(set)}).dump());
  }
  state.counters["children"] = static_cast<double>(children);
}
BENCHMARK(BM_DownloadAndImportFiveMegabytes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
