// The message page holding 1,000 messages: one more page appended (the
// reducer) and the screen built again (the view), as a load-more does, with
// none, one or a hundred messages open; and a tap that opens one message and
// the next that closes it, as the web surface handles them (the event, the
// reducers, the view and the difference for the page). Goal for both: within
// a 16-ms frame with rows of different heights.
#include <benchmark/benchmark.h>

#include "screens/user/message/message_page.h"
#include "shell/theme.h"
#include "ui/headless/headless_driver.h"
#include "ui/page/runtime.h"
#include "ui/web/tree_sync.h"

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
  for (std::int64_t k = 0; k < state.range(0); ++k) base.items[static_cast<std::size_t>(3 + 10 * k)].showDetail = true;
  for (auto _ : state) {
    MessageState s = reduceNewDataLoaded(base, more);
    benchmark::DoNotOptimize(UserMessagePage::view(s, *held->ctx));
  }
  state.counters["rows"] = static_cast<double>(start.items.size() + kPageSize);
  held->ctx.reset();
}
BENCHMARK(BM_AppendAPageAndRebuildAt1000)->Arg(0)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_AppendAPageAt1000(benchmark::State& state) {
  MessageState start;
  for (int first = 0; first < 1000; first += kPageSize) start = reduceNewDataLoaded(std::move(start), page(first, kPageSize, 2000));
  const Json more = page(1000, kPageSize, 2000);
  for (auto _ : state) benchmark::DoNotOptimize(reduceNewDataLoaded(start, more).items.size());
}
BENCHMARK(BM_AppendAPageAt1000)->Unit(benchmark::kMillisecond);

// The id of the element with that key under e.
std::string idOfKey(const ui::Element& e, const std::string& id, const std::string& key) {
  if (e.key() == key) return id;
  for (std::size_t i = 0; i < e.children().size(); ++i) {
    if (auto found = idOfKey(e.children()[i], ui::childId(id, e.children()[i], i), key); !found.empty()) return found;
  }
  return {};
}

void BM_OpenAMessageOnTheSurfaceAt1000(benchmark::State& state) {
  asio::io_context io;
  ui::Runtime runtime(io.get_executor());
  auto theme = shell::ThemeBuilder::install(runtime, [](std::string) {});
  // The page's reducers and view over 1,000 loaded messages; no effects, so no requests.
  auto def = std::make_shared<ui::PageDef<MessageState>>(*UserMessagePage::def());
  def->effect = {};
  def->initState = [](const Json&) {
    MessageState s;
    for (int first = 0; first < 1000; first += kPageSize) s = reduceNewDataLoaded(std::move(s), page(first, kPageSize, 2000));
    return s;
  };
  runtime.navigator().push(ui::pageFactory<MessageState>(def)(Json()));
  io.poll();
  ui::TreeSync sync;
  sync.update(runtime.render());
  sync.acknowledge(sync.rev());
  // The fourth row: in the first screenful.
  const std::string row = idOfKey(runtime.tree(), "r", "message_" + std::to_string(2000 - 3));
  if (row.empty()) {
    state.SkipWithError("no message row");
    return;
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    runtime.fire(row, "tap", Json());
    io.poll();
    runtime.markDirty();
    const auto message = sync.update(runtime.render());
    sync.acknowledge(sync.rev());
    bytes = message ? message->size() : 0;
  }
  state.counters["bytes_sent"] = static_cast<double>(bytes);
  runtime.navigator().clear();
}
BENCHMARK(BM_OpenAMessageOnTheSurfaceAt1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
