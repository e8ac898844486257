// The core log page under live traffic, driven headless as the app drives it:
// a flood of 100,000 lines in one event (what the queue keeps, the cost of
// draining it 120 lines a flush, the memory), and one flush at a full page
// (1,000 lines: the reducer's copy, the view with its windowed canvas).
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <unistd.h>

#include "core/settings/settings.h"
#include "core/store/memory_storage.h"
#include "proxy/core_logs/core_log_stream.h"
#include "runner/testing/fake_channels.h"
#include "screens/node/log/node_log_page.h"
#include "ui/element/element.h"
#include "ui/headless/headless_driver.h"

namespace {

using namespace zvk;
using namespace std::chrono_literals;

double residentMb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

std::string lines(std::size_t count, std::size_t from = 0) {
  std::string event;
  event.reserve(count * 96);
  for (std::size_t i = from; i < from + count; ++i) {
    event += "+0800 2026-01-01 08:00:00 INFO [" + std::to_string(i) +
             " 12ms] outbound/trojan[proxy]: outbound connection to 203.0.113.7:443\n";
  }
  return event;
}

// The page open on a headless window, the runner's log stream in-process.
class LogPage {
 public:
  LogPage() {
    proxy::CoreLogStream::resetForTests();
    d_.run(core::Settings::init(std::make_shared<core::MemoryStorage>()));
    d_.run(core::Settings::setNode("nodeLogEnabled", true));
    channels_.reply(runner::kProxyServiceChannel, "setLogEnabled", nullptr);
    d_.mount(screens::NodeLogPage::make(Json::object()));
    d_.pump();
  }
  ~LogPage() {
    d_.nav().clear();
    proxy::CoreLogStream::resetForTests();
    core::Settings::reset();
  }
  void emit(const std::string& event) {
    channels_.emit(runner::kLogStreamChannel, Json(event));
    d_.pump();
  }
  // One flush: the batch reduced, the view rebuilt.
  void flush() {
    d_.advance(120ms);
    d_.tree();
  }
  std::size_t shown() { return d_.find(ui::Finder::key("log_canvas")).prop<std::size_t>("count", 0); }

 private:
  runner::FakeChannels channels_;
  runner::ScopedChannels scoped_{channels_};
  ui::HeadlessDriver d_;
};

void BM_FloodDrained(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const std::string event = lines(count);
  double before = 0, after = 0;
  int flushes = 0;
  std::size_t shown = 0;
  for (auto _ : state) {
    state.PauseTiming();
    LogPage page;
    before = residentMb();
    state.ResumeTiming();
    page.emit(event);
    flushes = 0;
    for (; flushes < 20; ++flushes) page.flush();
    state.PauseTiming();
    shown = page.shown();
    after = residentMb();
    state.ResumeTiming();
  }
  state.counters["lines_shown"] = static_cast<double>(shown);
  state.counters["rss_growth_mb"] = after - before;
}
BENCHMARK(BM_FloodDrained)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FlushAtFullPage(benchmark::State& state) {
  LogPage page;
  page.emit(lines(1000));
  for (int i = 0; i < 10; ++i) page.flush();
  std::size_t next = 1000;
  for (auto _ : state) {
    page.emit(lines(120, next));
    next += 120;
    page.flush();
  }
  state.counters["lines_shown"] = static_cast<double>(page.shown());
}
BENCHMARK(BM_FlushAtFullPage)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
