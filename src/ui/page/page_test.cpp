#include "ui/page/page.h"

#include <gtest/gtest.h>

#include "core/async/clock.h"
#include "ui/page/shared_store.h"
#include "ui/element/widgets.h"
#include "ui/headless/headless_driver.h"

namespace zvk::ui {
namespace {

using Trace = std::shared_ptr<std::vector<std::string>>;

struct CounterState {
  int count = 0;
  std::string name;
};

// A page that records, in order, what its effect and reducer saw.
std::shared_ptr<PageDef<CounterState>> counterPage(Trace trace) {
  auto def = std::make_shared<PageDef<CounterState>>();
  def->initState = [](const Json& q) {
    CounterState s;
    if (q.contains("name")) s.name = q["name"][0].get<std::string>();
    return s;
  };
  def->effect
      .then("add", [trace](const Action& a, const Context<CounterState>&) { trace->push_back("effect add " + a.payload.dump()); })
      .consume("swallow", [trace](const Action&, const Context<CounterState>&) { trace->push_back("effect swallow"); })
      .on("later",
          [trace](Action, Context<CounterState> ctx) -> Task<void> {
            trace->push_back("later begins");
            co_await core::Clock::current().sleep(std::chrono::milliseconds(1000));
            if (!ctx.mounted()) {
              trace->push_back("later: page gone");
              co_return;
            }
            ctx.dispatch(Action("add", 100));
          })
      .then(lifecycle::init, [trace](const Action&, const Context<CounterState>& ctx) {
        trace->push_back("init " + ctx.state().name);
      })
      .then(lifecycle::pause, [trace](const Action&, const Context<CounterState>& ctx) {
        trace->push_back("pause " + ctx.state().name);
      })
      .then(lifecycle::resume, [trace](const Action&, const Context<CounterState>& ctx) {
        trace->push_back("resume " + ctx.state().name);
      })
      .then(lifecycle::dispose, [trace](const Action&, const Context<CounterState>& ctx) {
        trace->push_back("dispose " + ctx.state().name);
      });
  def->reducer
      .on("add",
          [trace](CounterState s, const Action& a) {
            trace->push_back("reduce add");
            s.count += a.payload.get<int>();
            return s;
          })
      .on("swallow", [trace](CounterState s, const Action&) {
        trace->push_back("reduce swallow");
        return s;
      });
  def->view = [](const CounterState& s, const Context<CounterState>& ctx, ViewService<CounterState>&) {
    return column({text(s.name + ":" + std::to_string(s.count)).withKey("count"),
                   textButton("加一", [ctx] { ctx.dispatch(Action("add", 1)); })});
  };
  return def;
}

TEST(PageTest, EffectRunsFirstAndEitherConsumesOrPassesToTheReducer) {
  auto trace = std::make_shared<std::vector<std::string>>();
  HeadlessDriver d;
  d.nav().define("/counter", pageFactory<CounterState>(counterPage(trace)));
  d.mount("/counter?name=a");
  trace->clear();

  d.tap(Finder::text("加一"));
  EXPECT_EQ(*trace, (std::vector<std::string>{"effect add 1", "reduce add"}));
  EXPECT_EQ(shownText(d.find(Finder::key("count"))), "a:1");

  trace->clear();
  d.runtime().broadcast(Action("swallow"));
  EXPECT_EQ(*trace, std::vector<std::string>{"effect swallow"});
}

TEST(PageTest, ReducerWorksOnACopySoEarlierSnapshotsKeepTheirValues) {
  auto trace = std::make_shared<std::vector<std::string>>();
  HeadlessDriver d;
  d.nav().define("/counter", pageFactory<CounterState>(counterPage(trace)));
  d.mount("/counter");
  auto* page = dynamic_cast<PageCore<CounterState>*>(const_cast<MountedPage*>(d.nav().top()));
  ASSERT_NE(page, nullptr);
  CounterState before = page->context().state();
  d.tap(Finder::text("加一"));
  EXPECT_EQ(before.count, 0);
  EXPECT_EQ(page->state().count, 1);
}

TEST(PageTest, BroadcastReachesEveryLivePageAndNoDisposedOne) {
  auto trace = std::make_shared<std::vector<std::string>>();
  HeadlessDriver d;
  d.nav().define("/counter", pageFactory<CounterState>(counterPage(trace)));
  d.mount("/counter?name=a");
  d.mount("/counter?name=b");
  d.mount("/counter?name=c");
  d.nav().pop();
  d.pump();
  EXPECT_EQ(d.runtime().livePages(), 2u);

  trace->clear();
  d.runtime().broadcast(Action("add", 5));
  EXPECT_EQ(*trace, (std::vector<std::string>{"effect add 5", "reduce add", "effect add 5", "reduce add"}));
  EXPECT_EQ(shownText(d.find(Finder::key("count"))), "b:5");
}

TEST(PageTest, LifecycleFollowsTheStack) {
  auto trace = std::make_shared<std::vector<std::string>>();
  HeadlessDriver d;
  d.nav().define("/counter", pageFactory<CounterState>(counterPage(trace)));
  d.mount("/counter?name=a");
  d.mount("/counter?name=b");
  d.back();
  EXPECT_EQ(*trace, (std::vector<std::string>{"init a", "pause a", "init b", "dispose b", "resume a"}));
}

TEST(PageTest, EffectChecksMountedAfterAnAwait) {
  auto trace = std::make_shared<std::vector<std::string>>();
  HeadlessDriver d;
  d.nav().define("/counter", pageFactory<CounterState>(counterPage(trace)));
  d.mount("/counter?name=a");
  d.mount("/counter?name=b");

  // Still mounted when the wait ends: the dispatch lands.
  d.runtime().broadcast(Action("later"));
  d.advance(std::chrono::milliseconds(1000));
  EXPECT_EQ(shownText(d.find(Finder::key("count"))), "b:100");

  // Popped during the wait: the effect stands down.
  trace->clear();
  d.tap(Finder::text("加一"));
  auto* top = const_cast<MountedPage*>(d.nav().top());
  top->dispatch(Action("later"));
  d.pump();
  d.back();
  d.advance(std::chrono::milliseconds(1000));
  EXPECT_EQ(trace->back(), "later: page gone");
  EXPECT_EQ(shownText(d.find(Finder::key("count"))), "a:100");
}

// ---- components and list adapters ----

struct Row {
  std::shared_ptr<Json> node;  // shared with the global list
  bool busy = false;
};

struct ListState {
  std::vector<Row> rows;
  int selected = 0;
  int badge = 0;
};

struct BadgeState {
  int value = 0;
};

std::string rowKey(const Row& r) { return std::to_string((*r.node)["node_id"].get<int>()); }

std::shared_ptr<PageDef<ListState>> listPage(std::vector<std::shared_ptr<Json>> nodes, Trace trace) {
  auto def = std::make_shared<PageDef<ListState>>();
  def->initState = [nodes](const Json&) {
    ListState s;
    for (const auto& n : nodes) s.rows.push_back({n});
    return s;
  };
  def->reducer.on("select", [](ListState s, const Action& a) {
    s.selected = a.payload.get<int>();
    return s;
  });

  Component<Row> item;
  item.reducer
      .on("itemUpdate",
          [](Row r, const Action& a) {
            if ((*r.node)["node_id"] == a.payload[0]) r.node = *a.get<std::shared_ptr<Json>>();
            return r;
          })
      .on("busy", [](Row r, const Action& a) {
        if ((*r.node)["node_id"] == a.payload[0]) r.busy = a.payload[1].get<bool>();
        return r;
      });
  item.effect
      .then(lifecycle::init, [trace](const Action&, const Context<Row>& ctx) { trace->push_back("row init " + rowKey(ctx.state())); })
      .on("pressItem", [trace](Action, Context<Row> ctx) -> Task<void> {
        // The row's own state: the node it was built over.
        Row row = ctx.state();
        int id = (*row.node)["node_id"].get<int>();
        ctx.dispatch(Action("busy", Json::array({id, true})));
        co_await core::Clock::current().sleep(std::chrono::milliseconds(300));
        if (!ctx.mounted()) co_return;
        (*row.node)["delay"] = 42;  // written into the shared map
        ctx.dispatch(Action::with("itemUpdate", row.node, Json::array({id})));
        ctx.dispatch(Action("busy", Json::array({id, false})));
        ctx.dispatch(Action("select", id));
      });
  item.view = [](const Row& r, const Context<Row>& ctx) {
    const Json& n = *r.node;
    std::string label = n["name"].get<std::string>() + (n.contains("delay") ? " " + n["delay"].dump() + "ms" : "");
    return row({text(label), r.busy ? progress({.size = 7}) : text("☆")})
        .onTap([ctx] { ctx.dispatch(Action("pressItem")); });
  };
  def->listAdapter<Row>(&ListState::rows, rowKey, {}, {{"", item}});

  Component<BadgeState> badge;
  badge.reducer.on("bump", [](BadgeState b, const Action&) {
    b.value++;
    return b;
  });
  badge.view = [](const BadgeState& b, const Context<BadgeState>&) { return text("badge " + std::to_string(b.value)); };
  def->slot<BadgeState>("badge",
                        {[](const ListState& s) { return BadgeState{s.badge}; },
                         [](ListState& s, const BadgeState& b) { s.badge = b.value; }},
                        badge);

  def->view = [](const ListState& s, const Context<ListState>&, ViewService<ListState>& views) {
    return column({text("selected " + std::to_string(s.selected)), views.buildComponent("badge"),
                   list(views.buildAdapter())});
  };
  return def;
}

TEST(PageTest, ListAdapterRowsReduceOnTheirOwnAndWriteBack) {
  auto trace = std::make_shared<std::vector<std::string>>();
  std::vector<std::shared_ptr<Json>> nodes = {
      std::make_shared<Json>(Json{{"node_id", 1}, {"name", "香港"}}),
      std::make_shared<Json>(Json{{"node_id", 2}, {"name", "日本"}}),
  };
  HeadlessDriver d;
  d.mount(pageFactory<ListState>(listPage(nodes, trace))(Json::object()));
  EXPECT_EQ(*trace, (std::vector<std::string>{"row init 1", "row init 2"}));

  d.tap(Finder::text("日本"));
  // The row's busy flag was written back into the page state and shows.
  EXPECT_EQ(d.count(Finder::ofKind(Kind::Progress)), 1u);
  EXPECT_TRUE(d.exists(Finder::text("☆")));  // the other row is untouched

  d.advance(std::chrono::milliseconds(300));
  EXPECT_TRUE(d.exists(Finder::text("日本 42ms")));
  EXPECT_TRUE(d.exists(Finder::text("selected 2")));
  EXPECT_EQ(d.count(Finder::ofKind(Kind::Progress)), 0u);
  // The shared record changed in place for every holder.
  EXPECT_EQ((*nodes[1])["delay"], 42);
}

TEST(PageTest, ComponentSlotReducesThroughItsConnector) {
  auto trace = std::make_shared<std::vector<std::string>>();
  HeadlessDriver d;
  d.mount(pageFactory<ListState>(listPage({}, trace))(Json::object()));
  d.runtime().broadcast(Action("bump"));
  d.runtime().broadcast(Action("bump"));
  EXPECT_TRUE(d.exists(Finder::text("badge 2")));
}

TEST(PageTest, RowsGetInitWhenTheyFirstAppear) {
  auto trace = std::make_shared<std::vector<std::string>>();
  auto def = std::make_shared<PageDef<ListState>>(*listPage({std::make_shared<Json>(Json{{"node_id", 1}, {"name", "a"}})}, trace));
  def->reducer.on("addRow", [](ListState s, const Action& a) {
    s.rows.push_back({std::make_shared<Json>(a.payload)});
    return s;
  });
  HeadlessDriver d;
  d.mount(pageFactory<ListState>(def)(Json::object()));
  d.runtime().broadcast(Action("addRow", Json{{"node_id", 7}, {"name", "b"}}));
  d.pump();
  EXPECT_EQ(*trace, (std::vector<std::string>{"row init 1", "row init 7"}));
}

TEST(PageTest, WindowedRowsKeepTheirIdentityAsTheyLeaveAndComeBack) {
  auto trace = std::make_shared<std::vector<std::string>>();
  std::vector<std::shared_ptr<Json>> nodes;
  for (int i = 0; i < 1000; ++i) nodes.push_back(std::make_shared<Json>(Json{{"node_id", i}, {"name", "节点" + std::to_string(i)}}));
  auto def = std::make_shared<PageDef<ListState>>(*listPage(nodes, trace));
  auto scroll = ScrollController::make();
  def->reducer.on("dropFirst", [](ListState s, const Action&) {
    s.rows.erase(s.rows.begin());
    return s;
  }).on("putBack", [nodes](ListState s, const Action&) {
    s.rows.insert(s.rows.begin(), Row{nodes[0]});
    return s;
  });
  def->view = [scroll](const ListState&, const Context<ListState>&, ViewService<ListState>& views) {
    return lazyList(views.adapterCount(), [&views](std::size_t i) { return views.buildAdapterRow(i); },
                    {.controller = scroll, .itemExtent = 50})
        .withKey("rows");
  };
  HeadlessDriver d;
  d.mount(pageFactory<ListState>(def)(Json::object()));
  const std::size_t firstWindow = trace->size();
  EXPECT_LT(firstWindow, 60u);  // only the rows near the view were built
  EXPECT_FALSE(d.exists(Finder::text("节点500")));

  d.scroll(Finder::key("rows"), 500 * 50);
  EXPECT_TRUE(d.exists(Finder::text("节点500")));
  d.tap(Finder::text("节点500"));  // a row far down dispatches through its own context
  d.advance(std::chrono::milliseconds(300));
  EXPECT_TRUE(d.exists(Finder::text("节点500 42ms")));
  const std::size_t afterScroll = trace->size();
  d.scroll(Finder::key("rows"), 0);
  EXPECT_TRUE(d.exists(Finder::text("节点0")));
  EXPECT_EQ(trace->size(), afterScroll);  // rows back in the window are not new rows

  // A row that left the data and comes back is a new row again.
  d.runtime().broadcast(Action("dropFirst"));
  d.pump();
  d.runtime().broadcast(Action("putBack"));
  d.pump();
  EXPECT_EQ(trace->back(), "row init 0");
}

// ---- embedded pages and shared stores ----

struct HostState {
  std::vector<PagePtr> tabs;
  int tab = 0;
};

TEST(PageTest, EmbeddedTabsGetBroadcastsAndGoWithTheirHost) {
  auto trace = std::make_shared<std::vector<std::string>>();
  auto host = std::make_shared<PageDef<HostState>>();
  host->initState = [](const Json&) { return HostState{}; };
  host->effect.then(lifecycle::init, [](const Action&, const Context<HostState>& ctx) {
    std::vector<PagePtr> tabs{ctx.mountChild(ctx.navigator()->buildPage("/counter?name=t0")),
                              ctx.mountChild(ctx.navigator()->buildPage("/counter?name=t1"))};
    ctx.page()->dispatch(Action::with("tabs", tabs));
  });
  host->reducer
      .on("tabs",
          [](HostState s, const Action& a) {
            s.tabs = *a.get<std::vector<PagePtr>>();
            return s;
          })
      .on("pressTab", [](HostState s, const Action& a) {
        s.tab = a.payload.get<int>();
        return s;
      });
  host->view = [](const HostState& s, const Context<HostState>&, ViewService<HostState>&) {
    return s.tabs.empty() ? Element() : s.tabs[static_cast<std::size_t>(s.tab)]->build();
  };

  HeadlessDriver d;
  d.nav().define("/counter", pageFactory<CounterState>(counterPage(trace)));
  d.nav().define("/host", pageFactory<HostState>(host));
  d.mount("/counter?name=root");
  d.mount("/host");
  d.runtime().broadcast(Action("add", 3));
  d.runtime().broadcast(Action("pressTab", 1));
  d.pump();
  EXPECT_EQ(shownText(d.find(Finder::key("count"))), "t1:3");
  d.tap(Finder::text("加一"));
  EXPECT_EQ(shownText(d.find(Finder::key("count"))), "t1:4");

  // The tabs are active with their host and not under another page.
  auto* tab = dynamic_cast<PageCore<CounterState>*>(
      d.nav().top() ? const_cast<MountedPage*>(d.nav().top()) : nullptr);
  ASSERT_EQ(tab, nullptr);  // the top entry is the host, not a tab
  trace->clear();
  d.back();
  EXPECT_EQ(*trace, (std::vector<std::string>{"dispose t0", "dispose t1", "resume root"}));
  EXPECT_EQ(d.runtime().livePages(), 1u);
}

TEST(PageTest, ConnectedPagesFollowASharedStore) {
  auto trace = std::make_shared<std::vector<std::string>>();
  Reducer<bool> storeReducer;
  storeReducer.on("switching", [](bool, const Action& a) { return a.payload.get<bool>(); });
  auto store = SharedStore<bool>::make(true, storeReducer);
  auto def = std::make_shared<PageDef<CounterState>>(*counterPage(trace));
  def->connect(store, [](const CounterState& s, const bool& switching) -> std::optional<CounterState> {
    const int want = switching ? 1 : 0;
    if (s.count == want) return std::nullopt;
    CounterState next = s;
    next.count = want;
    return next;
  });
  HeadlessDriver d;
  d.nav().define("/counter", pageFactory<CounterState>(def));
  d.mount("/counter?name=a");
  EXPECT_EQ(shownText(d.find(Finder::key("count"))), "a:1");  // applied once at creation
  store->dispatch(Action("switching", false));
  d.pump();
  EXPECT_EQ(shownText(d.find(Finder::key("count"))), "a:0");
  d.nav().clear();
  store->dispatch(Action("switching", true));  // a page that is gone is left alone
  d.pump();
}


// ---- the kit's smaller pieces ----

TEST(PageTest, ASecondRegistrationOfOneActionIsRefused) {
  Reducer<CounterState> reducer;
  reducer.on("add", [](CounterState s, const Action&) { return s; });
  EXPECT_THROW(reducer.on("add", [](CounterState s, const Action&) { return s; }), std::logic_error);
  Effect<CounterState> effect;
  effect.then("add", [](const Action&, const Context<CounterState>&) {});
  EXPECT_THROW(effect.consume("add", [](const Action&, const Context<CounterState>&) {}), std::logic_error);
  EXPECT_THROW(effect.on("add", [](Action, Context<CounterState>) -> Task<void> { co_return; }), std::logic_error);
}

TEST(PageTest, WhatAPageHoldsLivesFromItsMountToItsDispose) {
  auto trace = std::make_shared<std::vector<std::string>>();
  struct Watch {
    Trace trace;
    explicit Watch(Trace t) : trace(std::move(t)) { trace->push_back("watch made"); }
    ~Watch() { trace->push_back("watch gone"); }
  };
  auto def = std::make_shared<PageDef<CounterState>>(*counterPage(trace));
  def->hold([trace](const Context<CounterState>& ctx) {
    EXPECT_NE(ctx.runtime(), nullptr);
    return std::make_shared<Watch>(trace);
  });
  HeadlessDriver d;
  d.nav().define("/counter", pageFactory<CounterState>(def));
  d.mount("/counter?name=a");
  d.mount("/counter?name=b");
  d.back();
  EXPECT_EQ(*trace, (std::vector<std::string>{"watch made", "init a", "pause a", "watch made", "init b",
                                              "dispose b", "watch gone", "resume a"}));
}

// A sheet that is a page: its choice is state, reduced and shown, and it closes with it.
struct PickState {
  int picked = 0;
};

PagePtr pickSheet() {
  static const auto def = [] {
    auto d = std::make_shared<PageDef<PickState>>();
    d->initState = [](const Json& q) { return PickState{q.value("picked", 0)}; };
    d->reducer.on("pick", [](PickState s, const Action& a) {
      s.picked = a.payload.get<int>();
      return s;
    });
    d->view = [](const PickState& s, const Context<PickState>& ctx, ViewService<PickState>&) {
      Elements rows;
      for (int i = 1; i <= 3; ++i) {
        rows.push_back(textButton((i == s.picked ? "✓ " : "") + std::to_string(i),
                                  [ctx, i] { ctx.dispatch(Action("pick", i)); }));
      }
      rows.push_back(textButton("确定", [ctx] { ctx.close(Json(ctx.state().picked)); }));
      return column(std::move(rows));
    };
    return d;
  }();
  return pageFactory<PickState>(def)(Json{{"picked", 1}});
}

TEST(PageTest, ABottomSheetMayBeAPageThatClosesWithItsResult) {
  auto trace = std::make_shared<std::vector<std::string>>();
  HeadlessDriver d;
  d.nav().define("/counter", pageFactory<CounterState>(counterPage(trace)));
  d.mount("/counter?name=a");
  RouteResult result = d.nav().showBottomSheet(pickSheet(), {.maxHeightFraction = 0.5});
  d.pump();
  EXPECT_EQ(d.nav().kinds().back(), EntryKind::bottomSheet);
  EXPECT_TRUE(d.exists(Finder::text("✓ 1")));
  d.tap(Finder::text("3"));
  EXPECT_TRUE(d.exists(Finder::text("✓ 3")));
  d.tap(Finder::text("确定"));
  EXPECT_EQ(d.nav().depth(), 1u);
  ASSERT_TRUE(result.done());
  EXPECT_EQ(result.value(), Json(3));
}

TEST(PageTest, TypedActionsCarryTheirValue) {
  static constexpr ActionType<int> addBy{"typed.add"};
  static constexpr ActionType<std::shared_ptr<Json>> rename{"typed.rename"};
  static constexpr ActionType<> reset{"typed.reset"};
  auto def = std::make_shared<PageDef<CounterState>>();
  def->initState = [](const Json&) { return CounterState{}; };
  def->reducer.on(addBy, [](CounterState s, int n) {
        s.count += n;
        return s;
      })
      .on(reset, [](CounterState s) {
        s.count = 0;
        return s;
      });
  def->effect.consume(rename, [](const std::shared_ptr<Json>& name, const Context<CounterState>& ctx) {
    ctx.dispatch(addBy(static_cast<int>(name->get<std::string>().size())));
  });
  def->view = [](const CounterState& s, const Context<CounterState>&, ViewService<CounterState>&) {
    return text(std::to_string(s.count)).withKey("count");
  };
  HeadlessDriver d;
  d.mount(pageFactory<CounterState>(def)(Json::object()));
  auto* page = const_cast<MountedPage*>(d.nav().top());
  page->dispatch(addBy(5));
  page->dispatch(Action("typed.add", "five"));  // not an int: the state stays
  d.pump();
  EXPECT_EQ(shownText(d.find(Finder::key("count"))), "5");
  page->dispatch(rename(std::make_shared<Json>("abc")));
  d.pump();
  EXPECT_EQ(shownText(d.find(Finder::key("count"))), "8");
  page->dispatch(reset());
  d.pump();
  EXPECT_EQ(shownText(d.find(Finder::key("count"))), "0");
  EXPECT_EQ(addBy(2).payload, Json(2));
  EXPECT_EQ(rename.read(addBy(2)), std::nullopt);
}

TEST(PageTest, AnActionNoRowReducesVisitsNoRow) {
  auto trace = std::make_shared<std::vector<std::string>>();
  std::vector<std::shared_ptr<Json>> nodes;
  for (int i = 1; i <= 50; ++i) nodes.push_back(std::make_shared<Json>(Json{{"node_id", i}, {"name", "n"}}));
  auto def = listPage(nodes, trace);
  auto kinds = std::make_shared<int>(0);
  // The same rows, with a kind function that counts its calls.
  auto counted = std::make_shared<PageDef<ListState>>(*def);
  Component<Row> item;
  item.reducer.on("busy", [](Row r, const Action& a) {
    if ((*r.node)["node_id"] == a.payload[0]) r.busy = a.payload[1].get<bool>();
    return r;
  });
  item.view = [](const Row& r, const Context<Row>&) { return text(r.busy ? "busy" : "idle"); };
  counted->listAdapter<Row>(&ListState::rows, rowKey,
                            [kinds](const Row&) {
                              ++*kinds;
                              return std::string();
                            },
                            {{"", item}});
  HeadlessDriver d;
  d.mount(pageFactory<ListState>(counted)(Json::object()));
  auto* page = const_cast<MountedPage*>(d.nav().top());
  *kinds = 0;
  page->dispatch(Action("select", 7));  // the page's own
  EXPECT_EQ(*kinds, 0);
  page->dispatch(Action("busy", Json::array({7, true})));  // a row's
  EXPECT_EQ(*kinds, 50);
  d.pump();
  EXPECT_TRUE(d.exists(Finder::text("busy")));
  EXPECT_TRUE(d.exists(Finder::text("selected 7")));
}

}  // namespace
}  // namespace zvk::ui
