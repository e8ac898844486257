// Applying one global-data answer: decoding the text, distributing it into
// Global's statics (with the selected node found in the fresh list), and the
// save into the hot and cold store keys, for 300 and 3,000 nodes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "core/async/spawn.h"
#include "core/store/test_dir.h"
#include "shell/global.h"

namespace {

using namespace zvk;

// An answer shaped like the service's: groups of 30 nodes with their protocols.
std::string answerWith(int nodes) {
  Json groups = Json::array();
  // Starts a group while nodes remain, and the min below cuts the last one short: 300 nodes make
  // 10 groups, while 50 would make one of 30 and one of 20.
  for (int g = 0; g * 30 < nodes; ++g) {
    Json list = Json::array();
    for (int i = g * 30; i < std::min(nodes, (g + 1) * 30); ++i) {
      // Ids run from 1 across all groups without repeating. The address keeps its last octet
      // between 1 and 250: index 999 gives 10.0.3.250.
      list.push_back(Json{{"node_id", i + 1},
                          {"name", "香港 " + std::to_string(i + 1)},
                          {"server_ip", "10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1)},
                          {"server_port", 443},
                          {"password", "0123456789abcdef01234567"},
                          {"ssl_sni", "node" + std::to_string(i) + ".example"},
                          {"protocols", Json::array({Json{{"type", "vless-reality"}, {"port", 8443},
                                                          {"server_name", "www.example.com"},
                                                          {"public_key", std::string(43, 'k')},
                                                          {"short_id", "0123abcd"}}})},
                          {"reality_only", i % 7 == 0},
                          {"connect_status", "NORMAL"},
                          {"flow_calc_rate", 1.0},
                          {"load_state", 1},
                          {"load_speed", 20},
                          {"country_name", "香港"},
                          {"tag_list", Json::array({"IPLC", "4K"})}});
    }
    groups.push_back(Json{{"name", "线路 " + std::to_string(g + 1)}, {"node_list", std::move(list)}});
  }
  Json data = Json{{"user_data", {{"user_id", 10001}, {"email", "demo@example.com"}, {"token", std::string(32, 't')}}},
                   {"node_group_list", std::move(groups)},
                   {"page_link_data", {{"base_url", "https://www.example.com"}}},
                   {"enum_data", {{"plans", Json::array({1, 2, 3})}}},
                   {"faq_group_list", Json::array({Json{{"title", "常见问题"}, {"list", Json::array()}}})}};
  // Returned as text, because decoding it is part of what the benchmarks time.
  return Json{{"code", 0}, {"message", "ok"}, {"data", std::move(data)}}.dump();
}

// The order matters: the reset comes first, then the default local data, and the selection last,
// since assigning the defaults replaces the whole object.
void prepare() {
  shell::Global::resetDataForTests();
  shell::Global::localData = shell::Global::defaultLocalData();
  // Id 12 belongs to index 11 in the first group, so it is found in the small answer as well as
  // the large one. Only the id is stored here.
  shell::Global::localData["selectedNode"] = Json{{"node_id", 12}};
}

void BM_ApplyAnswer(benchmark::State& state) {
  const std::string raw = answerWith(static_cast<int>(state.range(0)));
  prepare();
  for (auto _ : state) {
    // Json(raw) wraps the text as a JSON string value and does not parse it; decoding is left to
    // updateData. The copy of the text this makes is timed too.
    if (!shell::Global::updateData(Json(raw))) state.SkipWithError("the answer was not applied");
  }
  // Thousands of bytes, not KiB.
  state.counters["answer_KB"] = static_cast<double>(raw.size()) / 1e3;
}
BENCHMARK(BM_ApplyAnswer)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond);

void BM_ApplyAndSaveAnswer(benchmark::State& state) {
  core::testing::TestDir dir;
  ::setenv("ZVK_APP_SUPPORT_DIR", dir.path().c_str(), 1);
  asio::io_context io;
  // Created only after the variable above points at the test directory, and initialized to the end
  // before the loop makes its first save.
  shell::Global::storage = shell::StorageFactory::createStorage();
  core::runToEnd(io, shell::Global::storage->init());
  const std::string raw = answerWith(static_cast<int>(state.range(0)));
  prepare();
  for (auto _ : state) {
    // The coroutine keeps only a reference to the text. That holds because runToEnd finishes it
    // within this statement, while raw is still alive.
    core::runToEnd(io, [](const std::string& raw) -> Task<void> {
      // An answer that was not applied is not saved.
      if (shell::Global::updateData(Json(raw))) co_await shell::Global::save();
    }(raw));
  }
  // The storage is a static of Global and would outlive this function, so it is released while the
  // test directory still exists.
  shell::Global::storage.reset();
  ::unsetenv("ZVK_APP_SUPPORT_DIR");
}
BENCHMARK(BM_ApplyAndSaveAnswer)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
