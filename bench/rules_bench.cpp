// The rule text editor on a 1,000-rule text: one keystroke's highlighting and
// the field's change check, and the validation and conversion of a save.
#include <benchmark/benchmark.h>

#include <string>

#include "core/rules/core_rule_storage.h"
#include "screens/node/rules/rule_syntax.h"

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
    benchmark::DoNotOptimize(screens::rules::ruleSyntaxSpans(edited, false));
    benchmark::DoNotOptimize(edited == text());
  }
}
BENCHMARK(BM_HighlightKeystroke)->Unit(benchmark::kMillisecond);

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

}  // namespace

BENCHMARK_MAIN();
