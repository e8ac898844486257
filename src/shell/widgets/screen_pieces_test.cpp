// The pieces pushed screens share, each driven headless in both looks: the app
// bar, the page scaffold, cards, headers, menu groups with their setting rows,
// and the paged list through a page that loads from a fake source.
#include "shell/widgets/screen_pieces.h"

#include <gtest/gtest.h>

#include "core/async/clock.h"
#include "shell/widgets/css.h"
#include "shell/widgets/intl_text.h"
#include "shell/widgets/paged_list.h"
#include "ui/headless/headless_driver.h"
#include "ui/nav/builder_page.h"
#include "ui/page/page.h"

namespace zvk::shell {
namespace {

using ui::Finder;
using namespace std::chrono_literals;

// Shows what the builder draws in the given look.
void show(ui::HeadlessDriver& d, std::function<ui::Element(const Look&)> draw, bool dark = false) {
  d.mount(ui::BuilderPage::make([draw, dark](const ui::BuilderContext&) { return draw(UiTheme::forDark(dark)); }));
}

TEST(ScreenPieces, AppBarHasBackTitleAndActions) {
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark);
    std::vector<std::string> taps;
    ui::HeadlessDriver d;
    show(d, [&](const Look& look) {
      return pageScaffold(look,
                          appBar(look, {.title = "节点设置",
                                        .onBack = [&] { taps.push_back("back"); },
                                        .actions = {{"refresh", "刷新", [&] { taps.push_back("refresh"); }, "act_refresh"},
                                                    {"share", "分享", [&] { taps.push_back("share"); }, "act_share"}}}),
                          ui::text("正文"), "settings_page");
    }, dark);
    const Look& look = UiTheme::forDark(dark);
    EXPECT_EQ(ui::shownText(d.find(Finder::key("app_bar_title"))), "节点设置");
    EXPECT_EQ(d.find(Finder::key("app_bar")).prop<std::string>("fill", ""), ui::colorText(look.appBarBackground));
    EXPECT_EQ(d.find(Finder::key("settings_page")).prop<std::string>("fill", ""),
              ui::colorText(look.scaffoldBackground));
    EXPECT_TRUE(d.exists(Finder::text("正文")));
    d.tap(Finder::tooltip("返回"));
    d.tap(Finder::key("act_share"));
    d.tap(Finder::tooltip("刷新"));
    EXPECT_EQ(taps, (std::vector<std::string>{"back", "share", "refresh"}));
  }
  // A root screen's bar has no back.
  ui::HeadlessDriver d;
  show(d, [](const Look& look) { return appBar(look, {.title = "我的"}); });
  EXPECT_FALSE(d.exists(Finder::key("app_bar_back")));
}

TEST(ScreenPieces, CardsAndHeadersTakeTheLook) {
  for (bool dark : {false, true}) {
    const Look& look = UiTheme::forDark(dark);
    ui::HeadlessDriver d;
    show(d, [](const Look& l) { return ui::column({sectionHeader(l, "常规"), card(l, ui::text("内容")).withKey("c")}); },
         dark);
    const auto& c = d.find(Finder::key("c"));
    EXPECT_EQ(c.prop<std::string>("fill", ""), ui::colorText(look.card));
    EXPECT_EQ(c.props()["shadow"]["color"], ui::colorText(look.cardShadow.color));
    EXPECT_EQ(d.find(Finder::text("常规")).prop<std::string>("color", ""), ui::colorText(look.titleMedium));
  }
}

TEST(ScreenPieces, MenuGroupRowsTapToggleAndShowTheirValues) {
  std::vector<std::string> taps;
  bool mux = false;
  ui::HeadlessDriver d;
  show(d, [&](const Look& look) {
    return menuGroup(look, {{.icon = "bell", .label = "消息中心", .onTap = [&] { taps.push_back("message"); },
                             .key = "row_message"},
                            {.icon = "help", .label = "版本", .trailing = ui::text("1.0.0")},
                            settingSwitch(look, "多路复用", mux, [&](bool on) { mux = on; }, "row_mux"),
                            settingValue(look, "日志级别", "warn", [&] { taps.push_back("level"); }, "row_level")});
  });
  d.tap(Finder::text("消息中心"));
  d.tap(Finder::key("row_level"));
  EXPECT_EQ(taps, (std::vector<std::string>{"message", "level"}));
  EXPECT_TRUE(d.exists(Finder::text("warn")));
  d.toggle(Finder::ofKind(ui::Kind::Switch));
  EXPECT_TRUE(mux);
  // A chevron on each pressable row without a trailing part of its own, a divider between rows.
  EXPECT_EQ(d.count(Finder::ofKind(ui::Kind::Divider)), 3u);
  EXPECT_EQ(d.count(Finder::ofKind(ui::Kind::Icon)), 4u);  // bell, chevron, help, the value row's chevron
  // The version row does nothing when tapped.
  EXPECT_THROW(d.tap(Finder::text("1.0.0")), std::runtime_error);
}

// ---- the paged list, on a page that loads pages of three from a source ----

struct Bill {
  int id = 0;
};

struct BillsState {
  PagedItems<Bill> bills;
};

struct Source {
  int pages = 2;           // pages the source has
  bool failNext = false;
  std::vector<int> asked;  // pages asked for
};

std::shared_ptr<const ui::PageDef<BillsState>> billsPage(std::shared_ptr<Source> source) {
  auto def = std::make_shared<ui::PageDef<BillsState>>();
  using Ctx = ui::Context<BillsState>;
  def->initState = [](const Json&) { return BillsState{}; };
  auto load = [source](ui::Action a, Ctx ctx) -> Task<void> {
    const int page = a.payload.get<int>();
    source->asked.push_back(page);
    co_await core::Clock::current().sleep(100ms);
    if (!ctx.mounted()) co_return;
    auto s = ctx.state();
    if (source->failNext) {
      source->failNext = false;
      s.bills.refresh->refreshFailed();
      ctx.dispatch(ui::Action("bills.failed", "网络异常"));
      co_return;
    }
    std::vector<Bill> rows;
    for (int i = 1; i <= 3 && page <= source->pages; ++i) rows.push_back({page * 10 + i});
    if (page == 1) s.bills.refresh->refreshCompleted();
    ctx.dispatch(ui::Action::with("bills.loaded", rows, Json::array({page, page < source->pages})));
  };
  def->effect.on("bills.load", load)
      .consume(ui::lifecycle::init, [](const ui::Action&, const Ctx& ctx) {
        ctx.dispatch(ui::Action("bills.load", 1));
      })
      .then("bills.refresh", [](const ui::Action&, const Ctx& ctx) { ctx.dispatch(ui::Action("bills.load", 1)); })
      .then("bills.more", [](const ui::Action&, const Ctx& ctx) {
        ctx.dispatch(ui::Action("bills.load", ctx.state().bills.nextPage()));
      });
  def->reducer
      .on("bills.refresh",
          [](BillsState s, const ui::Action&) {
            s.bills = s.bills.beginRefresh();
            return s;
          })
      .on("bills.more",
          [](BillsState s, const ui::Action&) {
            s.bills = s.bills.beginLoadMore();
            return s;
          })
      .on("bills.loaded",
          [](BillsState s, const ui::Action& a) {
            s.bills = s.bills.pageLoaded(a.payload[0], *a.get<std::vector<Bill>>(), a.payload[1]);
            return s;
          })
      .on("bills.failed", [](BillsState s, const ui::Action& a) {
        s.bills = s.bills.pageFailed(a.payload.get<std::string>());
        return s;
      });
  def->view = [](const BillsState& s, const Ctx& ctx, ui::ViewService<BillsState>&) {
    const Look& look = UiTheme::of(ctx.runtime());
    return pagedList<Bill>(look, s.bills,
                           [](const Bill& b, std::size_t) {
                             return ui::text("账单 " + std::to_string(b.id)).withKey("bill_" + std::to_string(b.id));
                           },
                           {.onRefresh = [ctx] { ctx.dispatch(ui::Action("bills.refresh")); },
                            .onLoadMore = [ctx] { ctx.dispatch(ui::Action("bills.more")); },
                            .emptyText = "暂无账单"});
  };
  return def;
}

TEST(ScreenPieces, PagedListLoadsRefreshesAndShowsItsStates) {
  auto source = std::make_shared<Source>();
  source->failNext = true;
  ui::HeadlessDriver d;
  d.mount(ui::pageFactory<BillsState>(billsPage(source))(Json::object()));
  EXPECT_TRUE(d.exists(Finder::key("paged_loading")));
  d.advance(100ms);
  // The first page failed: the reason and a retry.
  EXPECT_TRUE(d.exists(Finder::text("网络异常")));
  d.tap(Finder::text("重新加载"));
  EXPECT_TRUE(d.exists(Finder::key("paged_loading")));
  d.advance(100ms);
  EXPECT_TRUE(d.exists(Finder::text("账单 13")));
  EXPECT_TRUE(d.exists(Finder::text("上滑加载更多")));

  d.tap(Finder::key("paged_footer"));
  EXPECT_EQ(d.count(Finder::ofKind(ui::Kind::Progress)), 1u);  // the footer spins, the rows stay
  EXPECT_TRUE(d.exists(Finder::text("账单 13")));
  d.advance(100ms);
  EXPECT_TRUE(d.exists(Finder::text("账单 23")));
  EXPECT_TRUE(d.exists(Finder::text("没有更多了")));
  EXPECT_FALSE(d.find(Finder::key("paged_footer")).handles(ui::event::tap));  // nothing more to ask for
  EXPECT_EQ(source->asked, (std::vector<int>{1, 1, 2}));

  // A pull starts over at page 1, and an empty answer shows the empty text.
  source->pages = 0;
  d.pullToRefresh(Finder::key("paged_list"));
  d.advance(100ms);
  EXPECT_FALSE(d.exists(Finder::text("账单 23")));
  EXPECT_TRUE(d.exists(Finder::text("暂无账单")));
  EXPECT_EQ(source->asked.back(), 1);
}

TEST(ScreenPieces, PagedItemsDropAPageOutOfTurn) {
  PagedItems<int> s;
  s = s.pageLoaded(1, {1, 2}, true);
  EXPECT_EQ(s.pageLoaded(3, {9}, true).items, (std::vector<int>{1, 2}));  // an answer to a superseded load
  s = s.pageLoaded(2, {3}, false);
  EXPECT_EQ(s.items, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(s.status, LoadStatus::noMore);
  // A refresh drops the answer of a load it superseded; failing, it keeps
  // the rows and the page they reached.
  s = s.beginRefresh();
  EXPECT_EQ(s.pageLoaded(3, {9}, true).items, (std::vector<int>{1, 2, 3}));
  const auto failed = s.pageFailed("x");
  EXPECT_EQ(failed.items, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(failed.nextPage(), 3);
  s = s.pageLoaded(1, {7}, true);
  EXPECT_EQ(s.items, std::vector<int>{7});
  EXPECT_EQ(s.nextPage(), 2);
}

// A screen's own views in the kit's places: a header above every state, and
// one reload button for the empty list and the failed first load.
TEST(ScreenPieces, PagedListUnderAHeaderWithAReloadButton) {
  ui::HeadlessDriver d;
  int refreshes = 0;
  std::vector<double> scrolled;
  const PagedListOptions options{.onRefresh = [&] { ++refreshes; },
                                 .reloadText = "暂无数据",
                                 .header = ui::text("汇总").withKey("summary"),
                                 .onScroll = [&](const Json& at) { scrolled.push_back(at.value("offset", 0.0)); }};
  const auto row = [](const int& n, std::size_t) { return ui::text("行 " + std::to_string(n)); };
  PagedItems<int> loaded;
  loaded = loaded.pageLoaded(1, {1, 2}, true);
  struct Case {
    const char* what;
    PagedItems<int> items;
    const char* shown;  // key
    bool reload;
  };
  const Case cases[] = {
      {"first load", PagedItems<int>{}, "paged_loading", false},
      {"failed first load", PagedItems<int>{}.pageFailed("网络异常"), "paged_empty", true},
      {"empty", PagedItems<int>{}.pageLoaded(1, {}, false), "paged_empty", true},
      {"rows", loaded, "paged_footer", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    show(d, [&, items = c.items](const Look& look) { return pagedList<int>(look, items, row, options); });
    EXPECT_TRUE(d.exists(Finder::key("summary")));
    EXPECT_TRUE(d.exists(Finder::key(c.shown)));
    EXPECT_EQ(d.exists(Finder::text("暂无数据")), c.reload);
    EXPECT_FALSE(d.exists(Finder::text("网络异常")));
  }
  // The rows are mounted last: their scroll reaches the screen.
  d.scroll(Finder::key("paged_list_rows"), 40);
  ASSERT_FALSE(scrolled.empty());
  EXPECT_EQ(scrolled.back(), 40);
  show(d, [&](const Look& look) { return pagedList<int>(look, PagedItems<int>{}.pageFailed(""), row, options); });
  d.tap(Finder::text("暂无数据"));
  EXPECT_EQ(refreshes, 1);
}

TEST(Adapt, FollowsTheWindowsView) {
  ui::HeadlessDriver d;
  auto follows = Adapt::follow(d.runtime());
  EXPECT_DOUBLE_EQ(Adapt::px(750), 480);
  ui::Metrics wide = d.runtime().metrics();
  wide.width = 1280;
  wide.height = 800;
  d.runtime().setMetrics(wide);
  EXPECT_DOUBLE_EQ(Adapt::px(750), 1280);
  EXPECT_DOUBLE_EQ(Adapt::screenH(0.5), 400);
  EXPECT_DOUBLE_EQ(Adapt::mediaQuery().width, 1280);
  follows.reset();
  d.runtime().setMetrics(ui::Metrics{});  // no longer followed
  EXPECT_DOUBLE_EQ(Adapt::px(750), 1280);
  Adapt::setMetrics(ui::Metrics{});
}

TEST(IntlText, TapOrClickInTheWindowsLocale) {
  ui::HeadlessDriver d;
  EXPECT_EQ(IntlText::tapOrClick(&d.runtime()), "点击");
  EXPECT_EQ(IntlText::tapOrClick(nullptr) + "查看未读消息", "点击查看未读消息");
}

}  // namespace
}  // namespace zvk::shell
