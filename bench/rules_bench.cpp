// The rule text editor on a 1,000-rule text: one keystroke's highlighting and
// the field's change check, the same keystroke on the page as the web surface
// handles it (the event, the rebuilt view, the difference for the page), the
// validation and conversion of a save, and a 5 MB list downloaded from the
// stand-in service over loopback and made into a rule set. The rule list page
// at 2,000, 10,000 and 50,000 rules: opening it, drawing it again, switching
// one rule and a scroll, each as the web surface handles it; and the core's
// configuration built from as many rules.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "api/request/http_client.h"
#include "appdata/app_data.h"
#include "core/async/spawn.h"
#include "core/rules/core_rule_storage.h"
#include "core/rules/rule_storage.h"
#include "core/store/memory_storage.h"
#include "core/util/text.h"
#include "psox/config_builder.h"
#include "screens/node/rules/rule_import.h"
#include "screens/node/rules/rule_syntax.h"
#include "screens/node/rules/rule_text_editor.h"
#include "screens/node/rules/rules_page.h"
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

// Rules of every look the list draws: single conditions, sets of two, each action.
Json manyRules(int count) {
  static const char* actions[] = {"DIRECT", "REJECT", "PROXY_DEFAULT", "PROXY_NODE"};
  Json rules = Json::array();
  for (int i = 0; i < count; ++i) {
    Json children = Json::array({Json{{"type", "DOMAIN_SUFFIX"}, {"value", "host" + std::to_string(i) + ".example.com"}}});
    if (i % 3 == 0) children.push_back(Json{{"type", "IP_CIDR"}, {"value", "10." + std::to_string(i % 256) + ".0.0/16"}});
    Json rule{{"id", "r" + std::to_string(i)}, {"type", "RULE_SET"}, {"value", "规则 " + std::to_string(i)},
              {"action", actions[i % 4]}, {"enabled", i % 5 != 0}, {"order", i}, {"children", std::move(children)}};
    if (i % 4 == 3) rule["target_node_id"] = 7, rule["target_node_name"] = "东京 07";
    rules.push_back(std::move(rule));
  }
  return rules;
}

// The path id of the first element with that key, or empty.
std::string idOfKey(const ui::Element& e, const std::string& id, const std::string& key) {
  if (e.key() == key) return id;
  for (std::size_t i = 0; i < e.children().size(); ++i) {
    if (auto found = idOfKey(e.children()[i], ui::childId(id, e.children()[i], i), key); !found.empty()) return found;
  }
  return {};
}

// The id of the page's scrolling element: the first list or scroll at or under
// the element with that key.
std::string scrollerUnder(const ui::Element& e, const std::string& id, const std::string& key, bool under = false) {
  under = under || e.key() == key;
  if (under && (e.kind() == ui::Kind::List || e.kind() == ui::Kind::Scroll)) return id;
  for (std::size_t i = 0; i < e.children().size(); ++i) {
    if (auto found = scrollerUnder(e.children()[i], ui::childId(id, e.children()[i], i), key, under); !found.empty())
      return found;
  }
  return {};
}

// The rules page over an in-memory store holding that many rules, drawn once
// and acknowledged as the web surface does.
struct RulesPageOf {
  asio::io_context io;
  ui::Runtime runtime{io.get_executor()};
  std::shared_ptr<core::MemoryStorage> store = std::make_shared<core::MemoryStorage>();
  ui::TreeSync sync;
  std::shared_ptr<shell::ThemeBuilder> theme = shell::ThemeBuilder::install(runtime, [](std::string) {});

  explicit RulesPageOf(int count) {
    store->persistent = true;
    store->values["customRoutingRules"] = manyRules(count).dump();
    core::RuleStorage::bind([this]() -> core::StorageInterface* { return store.get(); },
                            []() -> const Json& { return appdata::AppData::nodeGroupList; });
  }
  ~RulesPageOf() {
    runtime.navigator().clear();
    settle();
    core::RuleStorage::bind({}, {});
    screens::rules::forgetRecentImportsForTests();
  }
  // The page opened and its rules loaded; the bytes the page was sent.
  std::size_t open() {
    runtime.navigator().push(screens::rules::NodeRulesPage::make(Json::object()));
    // The first draw starts the load, the second shows the rules.
    redraw();
    settle();
    return redraw();
  }
  // Runs what is ready, as often as the loop ran out of work.
  void settle() {
    io.restart();
    io.poll();
  }
  std::size_t redraw() {
    runtime.markDirty();
    const auto message = sync.update(runtime.render());
    sync.acknowledge(sync.rev());
    return message ? message->size() : 0;
  }
  std::size_t fire(const std::string& id, const std::string& event, const Json& value) {
    runtime.fire(id, event, value);
    settle();
    return redraw();
  }
};

// At 2,000 rules (the import's bound while the page drew every rule), 5,000
// (its bound now: a switch, which saves the whole list, stays within the
// 100 ms a tap may take), 10,000 and 50,000. Budgets: a switch 100 ms, the
// page's first view and the configuration's build 1 s each.
void BM_OpenRulesPage(benchmark::State& state) {
  RulesPageOf page(static_cast<int>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = page.open();
    state.PauseTiming();
    page.runtime.navigator().clear();
    page.settle();
    page.redraw();
    state.ResumeTiming();
  }
  state.counters["bytes_sent"] = static_cast<double>(bytes);
}
BENCHMARK(BM_OpenRulesPage)->Arg(2000)->Arg(5000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// The page drawn again with nothing changed: the cost of the view and the
// difference alone, without the save a switch brings.
void BM_RedrawRulesPage(benchmark::State& state) {
  RulesPageOf page(static_cast<int>(state.range(0)));
  page.open();
  for (auto _ : state) benchmark::DoNotOptimize(page.redraw());
}
BENCHMARK(BM_RedrawRulesPage)->Arg(2000)->Arg(50000)->Unit(benchmark::kMillisecond);

// One rule switched off and on: the view, the difference, and the save of the
// whole list the switch brings.
void BM_ToggleOneRule(benchmark::State& state) {
  RulesPageOf page(static_cast<int>(state.range(0)));
  page.open();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string id = idOfKey(page.runtime.tree(), "r", "toggle_r1");
    if (id.empty()) {
      state.SkipWithError("no switch");
      return;
    }
    bytes = page.fire(id, "change", Json(false));
    // The store keeps a record of every write; a benchmark's thousands would fill the memory.
    page.store->ops.clear();
  }
  state.counters["bytes_sent"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ToggleOneRule)->Arg(2000)->Arg(5000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// A scroll of the page by a few rows, then back.
void BM_Scroll(benchmark::State& state) {
  RulesPageOf page(static_cast<int>(state.range(0)));
  page.open();
  std::size_t bytes = 0;
  double offset = 0;
  for (auto _ : state) {
    const std::string id = scrollerUnder(page.runtime.tree(), "r", "node_rules");
    if (id.empty()) {
      state.SkipWithError("no scroll");
      return;
    }
    offset = offset > 0 ? 0 : 4000;
    bytes = page.fire(id, "scroll", Json{{"offset", offset}, {"viewport", 700}});
  }
  state.counters["bytes_sent"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Scroll)->Arg(2000)->Arg(50000)->Unit(benchmark::kMillisecond);

// The core's configuration from that many imported rules, every one enabled:
// flattened for the core, built and written out, as a connect does.
void BM_BuildConfigWithRules(benchmark::State& state) {
  const Json stored = manyRules(static_cast<int>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    Json enabled = stored;
    for (auto& r : enabled) r["enabled"] = true;
    const Json runtime = core::CoreRuleStorage::flattenForRuntime(core::CoreRuleStorage::getEnabledSorted(enabled));
    psox::ProxySoxBuildInput in;
    in.domesticDns = "223.5.5.5";
    in.controllerPort = 9090;
    in.mixedPort = 7890;
    in.ruleSetDir = "bin/";
    in.proxyMode = 1;
    in.rules = runtime;
    in.setNode(Json{{"node_id", 1}, {"name", "HK 01"}, {"server_ip", "203.0.113.10"}, {"server_port", 443}, {"password", "pw"}});
    const std::string text = psox::ProxySoxConfigBuilder::build(in).dump();
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["config_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_BuildConfigWithRules)->Arg(2000)->Arg(5000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
