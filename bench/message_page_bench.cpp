// The message page holding 1,000 messages: one more page appended (the
// reducer) and the screen built again (the view), as a load-more does, with
// none, one or a hundred messages open; and a tap that opens one message and
// the next that closes it, as the web surface handles them (the event, the
// reducers, the view and the difference for the page). Goal for both: within
// a 16-ms frame with rows of different heights.
#include <benchmark/benchmark.h>

#include "screens/user/message/message_page.h"
#include "surface_page.h"
#include "ui/headless/headless_driver.h"

namespace {

using namespace zvk;
using namespace zvk::screens::message;

Json page(int first, int count, int total) {
  Json rows = Json::array();
  for (int i = 0; i < count; ++i) {
    const int id = total - first - i;
    rows.push_back({{"message_id", id}, {"title", "系统通知 " + std::to_string(id)},
                    {"content", "这是第 " + std::to_string(id) + " 条系统消息，内容稍长一些，两行之内放得下。"},
                    {"is_read", id % 4 == 0}, {"time_insert_text", "2026-12-30 17:45"}});
  }
  return {{"total", total}, {"rows", rows}, {"count_unread_message", 750}};
}

// A page whose view is the message page's, so the bench has a live context.
struct Held {
  std::optional<ui::Context<MessageState>> ctx;
};

void BM_AppendAPageAndRebuildAt1000(benchmark::State& state) {
  ui::HeadlessDriver d;
  auto held = std::make_shared<Held>();
  auto def = std::make_shared<ui::PageDef<MessageState>>();
  def->initState = [](const Json&) {
    MessageState s;
    for (int first = 0; first < 1000; first += kPageSize) s = reduceNewDataLoaded(std::move(s), page(first, kPageSize, 2000));
    return s;
  };
  def->view = [held](const MessageState& s, const ui::Context<MessageState>& ctx, ui::ViewService<MessageState>&) {
    held->ctx = ctx;
    return UserMessagePage::view(s, ctx);
  };
  d.nav().define("/bench/messages", ui::pageFactory<MessageState>(def));
  d.mount("/bench/messages");
  const MessageState start = held->ctx->state();
  const Json more = page(1000, kPageSize, 2000);
  MessageState base = start;
  // Open messages (every tenth from the fourth) make rows of different heights.
  for (std::int64_t k = 0; k < state.range(0); ++k) base.messages.items[static_cast<std::size_t>(3 + 10 * k)].showDetail = true;
  for (auto _ : state) {
    MessageState s = reduceNewDataLoaded(base, more);
    benchmark::DoNotOptimize(UserMessagePage::view(s, *held->ctx));
  }
  state.counters["rows"] = static_cast<double>(start.messages.items.size() + kPageSize);
  held->ctx.reset();
}
BENCHMARK(BM_AppendAPageAndRebuildAt1000)->Arg(0)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_AppendAPageAt1000(benchmark::State& state) {
  MessageState start;
  for (int first = 0; first < 1000; first += kPageSize) start = reduceNewDataLoaded(std::move(start), page(first, kPageSize, 2000));
  const Json more = page(1000, kPageSize, 2000);
  for (auto _ : state) benchmark::DoNotOptimize(reduceNewDataLoaded(start, more).messages.items.size());
}
BENCHMARK(BM_AppendAPageAt1000)->Unit(benchmark::kMillisecond);

void BM_OpenAMessageOnTheSurfaceAt1000(benchmark::State& state) {
  bench::SurfacePage surface;
  // The page's reducers and view over 1,000 loaded messages; no effects, so no requests.
  auto def = std::make_shared<ui::PageDef<MessageState>>(*UserMessagePage::def());
  def->effect = {};
  def->initState = [](const Json&) {
    MessageState s;
    for (int first = 0; first < 1000; first += kPageSize) s = reduceNewDataLoaded(std::move(s), page(first, kPageSize, 2000));
    return s;
  };
  surface.runtime.navigator().push(ui::pageFactory<MessageState>(def)(Json()));
  surface.send();
  // The fourth row: in the first screenful.
  const std::string row = surface.idOfKey("message_" + std::to_string(2000 - 3));
  if (row.empty()) {
    state.SkipWithError("no message row");
    return;
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    surface.runtime.fire(row, "tap", Json());
    bytes = surface.send();
  }
  state.counters["bytes_sent"] = static_cast<double>(bytes);
}
BENCHMARK(BM_OpenAMessageOnTheSurfaceAt1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
