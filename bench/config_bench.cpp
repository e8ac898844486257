// Building the proxy core configuration of a node with 1,000 custom rules,
// and flattening the stored rules into the runtime list first.
#include <benchmark/benchmark.h>

#include "core/rules/core_rule_storage.h"
#include "psox/config_builder.h"

namespace {

using zvk::Json;

Json storedRules(int count) {
  static const char* kTypes[] = {"DOMAIN_SUFFIX", "DOMAIN", "DOMAIN_KEYWORD", "IP_CIDR", "GEOIP", "PORT", "PROCESS_NAME"};
  static const char* kActions[] = {"DIRECT", "PROXY_DEFAULT", "REJECT"};
  Json rules = Json::array();
  for (int i = 0; i < count; ++i) {
    const int kind = i % 7;
    std::string value;
    switch (kind) {
      case 3: value = "10." + std::to_string(i / 256 % 256) + "." + std::to_string(i % 256) + ".0/24"; break;
      // Indexes of this kind are seven apart, so their parity alternates: 4 gives cn, 11 gives jp.
      case 4: value = i % 2 == 0 ? "cn" : "jp"; break;
      case 5: value = std::to_string(1000 + i); break;
      case 6: value = "C:\\Apps\\app" + std::to_string(i) + "\\.*"; break;
      default: value = "site" + std::to_string(i) + ".example.com"; break;
    }
    // The action changes only after a full round of seven types, so 21 rules pair each type with
    // each action once.
    rules.push_back(Json{{"id", std::to_string(i)},
                         {"type", kTypes[kind]},
                         {"value", value},
                         {"action", kActions[(i / 7) % 3]},
                         {"enabled", true},
                         {"order", i}});
  }
  return rules;
}

zvk::psox::ProxySoxBuildInput input(const Json& runtimeRules, bool tun) {
  zvk::psox::ProxySoxBuildInput in;
  in.domesticDns = "223.5.5.5";
  in.controllerPort = 9090;
  in.mixedPort = 7890;
  in.ruleSetDir = "bin/";
  in.tunActive = tun;
  in.proxyMode = 1;
  in.rules = runtimeRules;
  in.setNode(Json{{"node_id", 1}, {"name", "HK 01"}, {"image_url", "hk"}, {"server_ip", "203.0.113.10"},
                  {"server_port", 443}, {"password", "pw"}, {"ssl_sni", "hk.example.com"}});
  return in;
}

void BM_BuildWith1000Rules(benchmark::State& state) {
  // Selecting, sorting and flattening happen once, ahead of the loop, so the timing holds the
  // build alone.
  const Json runtime = zvk::core::CoreRuleStorage::flattenForRuntime(
      zvk::core::CoreRuleStorage::getEnabledSorted(storedRules(1000)));
  const auto in = input(runtime, state.range(0) != 0);
  for (auto _ : state) {
    Json doc = zvk::psox::ProxySoxConfigBuilder::build(in);
    benchmark::DoNotOptimize(doc);
  }
}
BENCHMARK(BM_BuildWith1000Rules)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Here the timed part starts from the stored rules and runs through to the serialized text, with
// tun on. Filling the input, which copies the rules, is counted too.
void BM_BuildAndWriteWith1000Rules(benchmark::State& state) {
  const Json stored = storedRules(1000);
  for (auto _ : state) {
    const Json runtime =
        zvk::core::CoreRuleStorage::flattenForRuntime(zvk::core::CoreRuleStorage::getEnabledSorted(stored));
    std::string text = zvk::psox::ProxySoxConfigBuilder::build(input(runtime, true)).dump();
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_BuildAndWriteWith1000Rules)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
