// The node list with 5,000 nodes in 50 groups: building the state, one
// keystroke's filter with its flat list, and the rows a screen shows.
#include <benchmark/benchmark.h>

#include "appdata/app_data.h"
#include "screens/node/home/node_item.h"
#include "screens/node/home/node_state.h"
#include "shell/theme.h"

namespace {

using namespace zvk;
using namespace zvk::screens::node;

// Builds nodes with ids running from 1 to 5,000 across the groups, and derives the other fields
// from the id, so every run sees the same data. For g = 2 and n = 5 the id is 206: flag "kr" (206
// % 10 = 6), tags "IPLC" and "流媒体", since neither 3 nor 7 divides it.
void fillGroups() {
  static const char* flags[] = {"hk", "jp", "sg", "us", "gb", "de", "kr", "tw", "fr", "ca"};
  Json groups = Json::array();
  for (int g = 0; g < 50; ++g) {
    Json nodes = Json::array();
    for (int n = 0; n < 100; ++n) {
      const int id = g * 100 + n + 1;
      nodes.push_back(Json{{"node_id", id},
                           {"name", std::string("节点 ") + flags[id % 10] + " " + std::to_string(id)},
                           {"image_url", flags[id % 10]},
                           {"tag_list", Json::array({id % 3 ? "IPLC" : "4K", id % 7 ? "流媒体" : "游戏"})},
                           {"flow_calc_rate", 0.5 + (id % 4) * 0.5},
                           {"server_ip", "127.0.0." + std::to_string(1 + id % 200)},
                           {"server_port", 20000 + id}});
    }
    groups.push_back(Json{{"group_id", g}, {"name", "分组 " + std::to_string(g)}, {"node_list", nodes}});
  }
  // Replaces the shared list instead of adding to it, so the benchmarks can each call this and
  // still start from 5,000 nodes.
  appdata::AppData::nodeGroupList = std::move(groups);
}

// Answers every settings lookup with a null value, which keeps stored choices out of the measured
// state.
Json noSettings(const std::string&) { return Json(); }

void BM_BuildState(benchmark::State& state) {
  fillGroups();
  for (auto _ : state) benchmark::DoNotOptimize(buildNodeState(appdata::AppData::nodeGroupList, noSettings));
}
BENCHMARK(BM_BuildState)->Unit(benchmark::kMillisecond);

void BM_KeystrokeFilterAndFlatList(benchmark::State& state) {
  fillGroups();
  NodeState s = buildNodeState(appdata::AppData::nodeGroupList, noSettings).state;
  // Node 140 has both tags, as 7 divides it and 3 does not, and its name "节点 hk 140" contains the
  // keyword below.
  s.selections.tags = std::set<std::string>{"IPLC", "游戏"};
  for (auto _ : state) {
    s.searchKeyword = "hk 1";
    // Works on the same state in place each time, so building the state stays outside the
    // measurement.
    refilter(s);
    benchmark::DoNotOptimize(s.flatList.data());
  }
}
BENCHMARK(BM_KeystrokeFilterAndFlatList)->Unit(benchmark::kMillisecond);

void BM_VisibleRows(benchmark::State& state) {
  fillGroups();
  const NodeState s = buildNodeState(appdata::AppData::nodeGroupList, noSettings).state;
  const auto& look = shell::UiTheme::light();
  for (auto _ : state) {
    // The index is not checked, so the flat list must hold at least 20 entries. Entries that are
    // not an ItemState build no row.
    for (std::size_t i = 0; i < 20; ++i)
      if (const auto* row = std::get_if<ItemState>(&s.flatList[i]))
        benchmark::DoNotOptimize(itemRow(*row, false, look, {}));
  }
}
BENCHMARK(BM_VisibleRows)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
