// The UI toolkit at the node list's size: the "/bench/list" page at 500 and
// 5,000 rows, driven as the web surface drives it (an event fired, the tree
// rebuilt, the difference made and written for the page). Counters: bytes sent
// per change, and resident memory after the first screen and 100 changes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <fstream>

#include "ui/nav/route_navigator.h"
#include "ui/page/runtime.h"
#include "ui/testing/fixture_pages.h"
#include "ui/web/tree_sync.h"

namespace {

using namespace zvk;

double residentMb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The id of the first element under root matching pred, or empty.
template <class Pred>
std::string findId(const ui::Element& e, const std::string& id, Pred pred) {
  if (pred(e)) return id;
  for (std::size_t i = 0; i < e.children().size(); ++i) {
    if (auto found = findId(e.children()[i], ui::childId(id, e.children()[i], i), pred); !found.empty()) return found;
  }
  return {};
}

// whole: every row built and the whole tree written after each change, as
// the surface did before differences and windows.
class BenchPage {
 public:
  explicit BenchPage(std::size_t rows, bool whole = false) : runtime_(io_.get_executor()), whole_(whole) {
    ui::testing::defineFixtureRoutes(runtime_.navigator());
    runtime_.navigator().jump("/bench/list?rows=" + std::to_string(rows) + (whole ? "&window=0" : ""));
    io_.poll();
    send();
  }
  ~BenchPage() { runtime_.navigator().clear(); }

  // What the surface does after an event: rebuild, diff, write; the page acknowledges at once.
  std::size_t send() {
    if (runtime_.dirty()) runtime_.render();
    if (whole_) return runtime_.tree().toJson().dump().size();
    auto message = sync_.update(runtime_.tree());
    sync_.acknowledge(sync_.rev());
    return message ? message->size() : 0;
  }
  std::size_t fire(const std::string& id, const char* event, const Json& value = nullptr) {
    runtime_.fire(id, event, value);
    runtime_.markDirty();
    return send();
  }
  std::string idOf(const std::string& key) {
    return findId(runtime_.tree(), "r", [&](const ui::Element& e) { return e.key() == key; });
  }
  // The star button of the row with that key.
  std::string starOf(const std::string& rowKey) {
    const std::string row = idOf(rowKey);
    const ui::Element* e = runtime_.findById(row);
    return findId(*e, row, [](const ui::Element& x) { return x.kind() == ui::Kind::Button; });
  }

 private:
  asio::io_context io_;
  ui::Runtime runtime_;
  ui::TreeSync sync_;
  bool whole_ = false;
};

void BM_RowChange(benchmark::State& state) {
  BenchPage page(static_cast<std::size_t>(state.range(0)), state.range(1) == 1);
  const std::string star = page.starOf("n3");
  std::size_t bytes = 0;
  for (auto _ : state) bytes += page.fire(star, "tap");
  state.counters["bytes"] = benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}

void BM_SearchKeystroke(benchmark::State& state) {
  BenchPage page(static_cast<std::size_t>(state.range(0)));
  const std::string field = page.idOf("search");
  std::size_t bytes = 0;
  std::uint64_t edit = 0;
  for (auto _ : state) {
    // One key typed, then taken back: "hong" -> "hongk" -> "hong" ...
    ++edit;
    bytes += page.fire(field, "change", Json{{"text", edit % 2 ? "hongk" : "hong"}, {"edit", edit}});
  }
  state.counters["bytes"] = benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}

void BM_ScrollScreen(benchmark::State& state) {
  BenchPage page(static_cast<std::size_t>(state.range(0)));
  const std::string list = page.idOf("nodes");
  constexpr double kScreen = 680;
  std::size_t bytes = 0;
  int at = 0;
  int step = 1;
  for (auto _ : state) {
    // Down twenty screens and back up, one screen at a time.
    if (at + step < 0 || at + step > 20) step = -step;
    at += step;
    bytes += page.fire(list, "scroll", Json{{"offset", at * kScreen}, {"viewport", kScreen}, {"window", true}});
  }
  state.counters["bytes"] = benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}

void BM_MemoryAfterChanges(benchmark::State& state) {
  for (auto _ : state) {
    BenchPage page(static_cast<std::size_t>(state.range(0)), state.range(1) == 1);
    const double firstScreen = residentMb();
    const std::string star = page.starOf("n3");
    for (int i = 0; i < 100; ++i) page.fire(star, "tap");
    state.counters["rss_first_screen_mb"] = firstScreen;
    state.counters["rss_after_100_mb"] = residentMb();
  }
}

// Second argument 1: the whole tree, every row (the figures before).
BENCHMARK(BM_RowChange)->ArgsProduct({{500, 5000}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchKeystroke)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollScreen)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryAfterChanges)->ArgsProduct({{500, 5000}, {0, 1}})->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
