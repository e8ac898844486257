/*
 * Drives the navigator through a headless driver and checks its stack, the results its entries
 * give back, the pop guard, toasts, leaving motions and route parsing. In the tests of results,
 * send() broadcasts an action, the home page's effect opens an entry and suspends on its result,
 * and a tap, a back press or a dismissal resumes it; the reducer then stores the answer as text
 * for last() to read. The steps of a test share the driver's stack, element tree and clock, so
 * their order matters, and durations are checked by advancing that clock.
 */
#include "ui/nav/route_navigator.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/log/log_capture.h"
#include "ui/element/widgets.h"
#include "ui/headless/headless_driver.h"
#include "ui/page/page.h"

namespace zvk::ui {
namespace {

struct HomeState {
  // What a new home page shows until a result arrives; a second home page on the stack starts from
  // this again.
  std::string last = "none";
  bool active = true;
};

Element confirmDialog(const BuilderContext& dialog) {
  // The handlers run after this builder has returned, so each keeps its own copy of the dialog's
  // context.
  return column({text("确定删除？"), textButton("确定", [dialog] { dialog.close(Json("yes")); }),
                 textButton("取消", [dialog] { dialog.close(); })});
}

// A home page whose effects open a route, a dialog and a menu and show what
// came back; "probe" records whether the page is the active route.
std::shared_ptr<PageDef<HomeState>> homePage() {
  auto def = std::make_shared<PageDef<HomeState>>();
  def->initState = [](const Json&) { return HomeState{}; };
  def->effect
      .on("open",
          [](Action a, Context<HomeState> ctx) -> Task<void> {
            // The route is opened by the jump itself, before the coroutine suspends; wait() only
            // delivers the answer. The context is taken by value, so it is still there when the
            // coroutine resumes.
            auto result = co_await ctx.navigator()->jump(a.payload.get<std::string>()).wait();
            // The page can be taken down during the wait, so this is checked before the page is
            // used again.
            if (!ctx.mounted()) co_return;
            // The effect has no case for "show", so the action passes through to the reducer. An
            // entry popped without a value gives nullopt, which each effect here turns into a word
            // of its own.
            ctx.dispatch(Action("show", result ? *result : Json(std::string("nothing"))));
          })
      .on("ask",
          [](Action, Context<HomeState> ctx) -> Task<void> {
            RouteResult pending = ctx.navigator()->showDialog(confirmDialog);
            auto result = co_await pending.wait();
            if (!ctx.mounted()) co_return;
            ctx.dispatch(Action("show", result ? *result : Json(std::string("cancelled"))));
          })
      .on("menu",
          [](Action, Context<HomeState> ctx) -> Task<void> {
            std::vector<MenuItem> items(2);
            items[0] = {.value = "DIRECT", .label = "直连"};
            items[1] = {.value = "REJECT", .label = "拦截", .icon = "block", .color = 0xFFE50914, .checked = true};
            LayerOptions where;
            where.anchorKey = "chooser";
            where.placement = "above";
            RouteResult pending = ctx.navigator()->showMenu(std::move(items), where);
            auto result = co_await pending.wait();
            if (!ctx.mounted()) co_return;
            ctx.dispatch(Action("show", result ? *result : Json(std::string("closed"))));
          })
      .consume("probe", [](const Action&, const Context<HomeState>& ctx) {
        // The probe is consumed here and the answer sent on as a second action, because an effect
        // can't change the state; only the reducer's "active" case does.
        ctx.dispatch(Action("active", ctx.isActiveRoute()));
      });
  def->reducer
      .on("show",
          [](HomeState s, const Action& a) {
            // Texts are shown bare and anything else as its JSON dump: "yes" gives yes, an object
            // gives {"picked":7}.
            s.last = a.payload.is_string() ? a.payload.get<std::string>() : a.payload.dump();
            return s;
          })
      .on("active", [](HomeState s, const Action& a) {
        s.active = a.payload.get<bool>();
        return s;
      });
  def->view = [](const HomeState& s, const Context<HomeState>&, ViewService<HomeState>&) {
    return column({text("结果: " + s.last).withKey("last"), text(s.active ? "active" : "covered").withKey("active"),
                   text("出口").withKey("chooser")});
  };
  return def;
}

// A detail page that shows its query and pops with a result.
PagePtr detailPage(const Json& query) {
  // The builder outlives this call and may run again, so it keeps a copy of the query, not the
  // reference.
  return BuilderPage::make([query](const BuilderContext& ctx) {
    return column({text("参数: " + query.dump()).withKey("query"),
                   textButton("完成", [ctx] { ctx.navigator()->pop(Json{{"picked", 7}}); })});
  });
}

class NavigatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The definition is made once and shared, but the factory builds a new live page with its own
    // state whenever "/" is opened.
    d.nav().define("/", pageFactory<HomeState>(homePage()));
    d.nav().define("/detail", detailPage);
    // The button replaces its own entry instead of pushing, so the stack keeps its depth.
    d.nav().setNotFound([](const Json&) {
      return BuilderPage::make([](const BuilderContext& ctx) {
        return center(textButton("返回", [ctx] { ctx.navigator()->replace("/"); }));
      });
    });
    d.mount("/");
  }
  // A broadcast also reaches a home page that lies under another entry, which the probe tests rely
  // on. The pump lets the started effects run and the screen rebuild before the next check.
  void send(const std::string& type, Json payload = nullptr) { d.runtime().broadcast(Action(type, std::move(payload))); d.pump(); }
  std::string last() { return shownText(d.find(Finder::key("last"))); }

  HeadlessDriver d;
};

TEST_F(NavigatorTest, JumpAwaitsThePoppedRoutesResult) {
  core::LogCapture logs;
  // The log keeps the route as it was given and paths() drops the query. The page gets decoded
  // lists: %E4%B8%AD becomes 中, the two tags share one list, and the single "from" is a list too.
  send("open", "/detail?from=node_more&tag=%E4%B8%AD&tag=b");
  EXPECT_TRUE(logs.contains("打开页面: /detail?from=node_more&tag=%E4%B8%AD&tag=b", "/ui/RouteNavigator"));
  EXPECT_EQ(d.nav().paths(), (std::vector<std::string>{"/", "/detail"}));
  EXPECT_EQ(shownText(d.find(Finder::key("query"))), "参数: {\"from\":[\"node_more\"],\"tag\":[\"中\",\"b\"]}");
  d.tap(Finder::text("完成"));
  EXPECT_EQ(last(), "结果: {\"picked\":7}");

  // A back press pops without a result.
  send("open", "/detail");
  EXPECT_TRUE(d.back());
  EXPECT_EQ(last(), "结果: nothing");
  // The root is never popped.
  EXPECT_FALSE(d.back());
}

TEST_F(NavigatorTest, DialogsSitOnTheStackAndGiveTheirResult) {
  send("ask");
  EXPECT_EQ(d.nav().kinds(), (std::vector<EntryKind>{EntryKind::page, EntryKind::dialog}));
  // The page under the dialog cannot be reached.
  EXPECT_THROW(d.tap(Finder::text("出口")), std::runtime_error);
  d.tap(Finder::text("确定"));
  EXPECT_EQ(last(), "结果: yes");
  send("probe");
  EXPECT_EQ(shownText(d.find(Finder::key("active"))), "active");

  send("ask");
  d.dismiss();  // a tap outside
  EXPECT_EQ(last(), "结果: cancelled");
  EXPECT_EQ(d.nav().depth(), 1u);
}

TEST_F(NavigatorTest, PageUnderADialogIsNotTheActiveRoute) {
  send("ask");
  // Sent while the dialog is up, so isActiveRoute() is false and the state turns to "covered". No
  // later probe changes it, so the text can still be read once the dialog is gone.
  send("probe");
  d.tap(Finder::text("取消"));
  EXPECT_EQ(shownText(d.find(Finder::key("active"))), "covered");
}

TEST_F(NavigatorTest, MenuGivesTheChosenValueOrNothing) {
  send("menu");
  // The last child of the tree is the topmost layer, here the menu.
  const Element& layer = d.tree().children().back();
  EXPECT_EQ(layer.prop<std::string>("kind", ""), "menu");
  EXPECT_EQ(layer.prop<std::string>("anchorKey", ""), "chooser");
  // The tap goes by the item's label, while the result is its value.
  d.tap(Finder::text("拦截"));
  EXPECT_EQ(last(), "结果: REJECT");
  send("menu");
  d.dismiss();
  EXPECT_EQ(last(), "结果: closed");
}

TEST_F(NavigatorTest, UnknownPathShowsTheNotFoundPageWhichReplacesItself) {
  send("open", "/user/home");
  // The entry keeps the path that was asked for, although the not-found page is what it shows.
  EXPECT_EQ(d.nav().paths(), (std::vector<std::string>{"/", "/user/home"}));
  d.tap(Finder::text("返回"));
  EXPECT_EQ(d.nav().paths(), (std::vector<std::string>{"/", "/"}));
  // The replaced route's waiter got its (empty) result.
  EXPECT_EQ(shownText(d.find(Finder::key("last"))), "结果: none");
  d.back();
  EXPECT_EQ(last(), "结果: nothing");
}

TEST_F(NavigatorTest, ToastsGoOnTheVirtualClockAndDoNotCoverThePage) {
  d.nav().showToast({.text = "已复制", .durationMs = 1000});
  d.pump();
  EXPECT_TRUE(d.exists(Finder::text("已复制")));
  EXPECT_EQ(d.nav().toastCount(), 1u);
  send("probe");
  EXPECT_EQ(shownText(d.find(Finder::key("active"))), "active");
  // Checks the exact end: still shown at 999 ms, gone at 999 + 1 = 1000 ms.
  d.advance(std::chrono::milliseconds(999));
  EXPECT_TRUE(d.exists(Finder::text("已复制")));
  d.advance(std::chrono::milliseconds(1));
  EXPECT_FALSE(d.exists(Finder::text("已复制")));

  int undone = 0;
  // The button's handler holds undone by reference, so the counter has to outlive the toast.
  auto held = d.nav().showToast({.text = "已删除", .durationMs = 3000, .buttonText = "撤销", .onButton = [&] { ++undone; }});
  auto expired = d.nav().showToast({.text = "另一条", .durationMs = 500});
  d.pump();
  d.tap(Finder::text("撤销"));
  EXPECT_EQ(undone, 1);
  EXPECT_EQ(held.value(), Json(true));
  // Tapping one toast leaves the other's result open; it completes with false when its own 500 ms
  // are over.
  EXPECT_FALSE(expired.done());
  d.advance(std::chrono::milliseconds(500));
  EXPECT_EQ(expired.value(), Json(false));
  // The tapped toast is gone as well, long before its 3000 ms.
  EXPECT_EQ(d.nav().toastCount(), 0u);
}

TEST_F(NavigatorTest, ToastsShownAtOnceStackOverEverythingOpenedAfterThem) {
  using Shown = std::vector<ShownToasts>;
  d.nav().showToast({.text = "已踢出并禁止登录", .durationMs = 2000});
  d.nav().showToast({.text = "拉黑完成", .durationMs = 1000});
  d.nav().showToast({.text = "已复制", .durationMs = 1000, .position = "bottom"});
  d.pump();
  // Toasts are grouped by position, in the order shown; the first two name no position and land in
  // the center.
  const Shown all{{"center", {"已踢出并禁止登录", "拉黑完成"}}, {"bottom", {"已复制"}}};
  EXPECT_EQ(d.shownToasts(), all);
  send("open", "/detail");
  send("ask");
  EXPECT_EQ(d.shownToasts(), all);
  const auto& layers = d.tree().children();
  // The stack holds home, detail and dialog, yet the dialog is child 1: a single child lies below
  // it, and the other two lie above.
  ASSERT_EQ(layers.size(), 4u) << d.dump();
  EXPECT_EQ(layers[1].prop<std::string>("kind", ""), "dialog") << "the toasts lie over the dialog";
  const std::string id = d.idOf(Finder::text("已踢出并禁止登录"));
  d.tap(Finder::text("确定"));  // the dialog under the toasts still takes its taps

  // At 1000 ms both shorter toasts end; the first lasts 2000 ms and goes with the second advance.
  d.advance(std::chrono::milliseconds(1000));
  EXPECT_EQ(d.shownToasts(), (Shown{{"center", {"已踢出并禁止登录"}}}));
  EXPECT_EQ(d.idOf(Finder::text("已踢出并禁止登录")), id) << "a toast keeps its place as another goes";
  d.advance(std::chrono::milliseconds(1000));
  EXPECT_EQ(d.shownToasts(), Shown{});
}

TEST_F(NavigatorTest, PopGuardTurnsABackPressIntoWillPop) {
  struct Editor {
    bool dirty = true;
    int refused = 0;
  };
  auto def = std::make_shared<PageDef<Editor>>();
  def->initState = [](const Json&) { return Editor{}; };
  // The editor starts dirty, so the first back press is refused. The refusal leads to "confirm",
  // which counts it and clears dirty, so the second press is accepted.
  def->mayPop = [](const Editor& e) { return !e.dirty; };
  def->reducer.on(lifecycle::willPop, [](Editor e, const Action&) {
    e.refused++;
    e.dirty = false;
    return e;
  });
  def->view = [](const Editor& e, const Context<Editor>&, ViewService<Editor>&) {
    return text("refused " + std::to_string(e.refused));
  };
  // willPop reaches effects only; route it to the reducer through the effect.
  def->effect.consume(lifecycle::willPop, [](const Action& a, const Context<Editor>& ctx) {
    // No effect case takes "confirm", so the page's dispatch hands it to the reducer.
    ctx.page()->dispatch(Action("confirm", a.payload));
  });
  def->reducer.on("confirm", [](Editor e, const Action&) {
    e.refused++;
    e.dirty = false;
    return e;
  });
  // The page is built straight from its factory, without an entry in the route table.
  d.mount(pageFactory<Editor>(def)(Json::object()));
  EXPECT_FALSE(d.back());
  EXPECT_TRUE(d.exists(Finder::text("refused 1")));
  EXPECT_TRUE(d.back());
  EXPECT_EQ(d.nav().depth(), 1u);
}

TEST_F(NavigatorTest, SheetsCarryTheirPlacementAndLocalState) {
  auto result = d.nav().showBottomSheet(
      [](const BuilderContext& ctx) {
        // The count lives in the layer's local Json, not in a page state. A missing "n" counts as
        // 0, so two taps give 2, provided the handler writes to this same Json and then rebuilds.
        Json& local = *ctx.local();
        int n = local.value("n", 0);
        return column({text("n=" + std::to_string(n)), textButton("加", [ctx] {
                                                         (*ctx.local())["n"] = ctx.local()->value("n", 0) + 1;
                                                         ctx.rebuild();
                                                       })});
      },
      {.maxHeightFraction = 0.6});
  d.pump();
  d.tap(Finder::text("加"));
  d.tap(Finder::text("加"));
  EXPECT_TRUE(d.exists(Finder::text("n=2")));
  const Element& layer = d.tree().children().back();
  EXPECT_EQ(layer.prop<std::string>("kind", ""), "bottomSheet");
  EXPECT_EQ(layer.prop<std::string>("animation", ""), "slideUp");
  EXPECT_EQ(layer.prop<double>("maxHeightFraction", 0), 0.6);
  EXPECT_TRUE(d.back());
  EXPECT_TRUE(result.done());
}

// A dismissed layer with a leaving motion stays drawn, inert, for its time on
// the clock; its result and its page go at once. A close by the layer itself
// takes it at once.
TEST_F(NavigatorTest, ADismissedSheetLeavesOverItsMotionAndAClosedOneAtOnce) {
  struct Case {
    const char* what;
    std::function<void()> take;
    bool leaves;
  };
  // The table is built before any sheet exists, so its handlers capture this pointer by reference
  // and read it when they run; each pass sets it first.
  BuilderContext* sheet = nullptr;
  const Case cases[] = {
      {"a tap outside", [&] { d.dismiss(); }, true},
      {"back", [&] { d.back(); }, true},
      {"the sheet's own dismissal", [&] { sheet->dismiss(); }, true},
      {"a close with a result", [&] { sheet->close(Json(1)); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The builder writes here through a reference, so this must outlive the sheet; the pass ends
    // after the sheet is gone.
    std::optional<BuilderContext> held;
    auto result = d.nav().showTopSheet(
        [&held](const BuilderContext& ctx) {
          held = ctx;
          return text("模式").withKey("mode_card");
        },
        {.animation = "slideDown", .animationMs = 260, .leaveMs = 260});
    d.pump();
    sheet = &*held;
    // Taken with the sheet open, so one less means its entry has left the stack, even while it is
    // still drawn.
    const std::size_t depth = d.nav().depth();
    c.take();
    d.pump();
    EXPECT_TRUE(result.done()) << "the result does not wait for the motion";
    EXPECT_EQ(d.nav().depth(), depth - 1);
    EXPECT_EQ(d.exists(Finder::key("mode_card")), c.leaves);
    if (c.leaves) {
      EXPECT_EQ(d.tree().children().back().prop("leaving", false), true);
      EXPECT_EQ(d.tree().children().back().prop<double>("leaveMs", 0), 260);
    }
    d.advance(std::chrono::milliseconds(200));
    EXPECT_EQ(d.exists(Finder::key("mode_card")), c.leaves) << "still there at 200 ms";
    // 200 + 61 = 261 ms, just past the 260 ms of the motion.
    d.advance(std::chrono::milliseconds(61));
    EXPECT_FALSE(d.exists(Finder::key("mode_card"))) << "gone at 261 ms";
  }
  // Without a motion a dismissal takes it at once.
  d.nav().showTopSheet([](const BuilderContext&) { return text("无动画").withKey("plain"); });
  d.pump();
  d.dismiss();
  EXPECT_FALSE(d.exists(Finder::key("plain")));
}

// A dialog fades out over its coming in's time when dismissed, unless it asks
// for none; its own close takes it at once.
TEST_F(NavigatorTest, ADismissedDialogFadesOutOverItsOpeningsTime) {
  struct Case {
    const char* what;
    LayerOptions options;
    bool viaClose;
    int leaveMs;  // 0: gone at once
  };
  // With no leaveMs given, the leaving time follows the opening: 300 by default, 150 when
  // animationMs is 150. An explicit 0 turns it off.
  const Case cases[] = {
      {"by default", {}, false, 300},
      {"a faster opening", {.animationMs = 150}, false, 150},
      {"no motion asked for", {.leaveMs = 0}, false, 0},
      {"its own close", {}, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<BuilderContext> held;
    d.nav().showDialog(
        [&held](const BuilderContext& ctx) {
          held = ctx;
          return text("确定？").withKey("ask");
        },
        c.options);
    // The builder must have run by now, since the close below goes through the context it stored.
    d.pump();
    if (c.viaClose) {
      held->close(Json(true));
    } else {
      d.dismiss();
    }
    d.pump();
    EXPECT_EQ(d.exists(Finder::key("ask")), c.leaveMs > 0);
    if (c.leaveMs == 0) continue;
    const Element& layer = d.tree().children().back();
    EXPECT_EQ(layer.prop<std::string>("animation", ""), "fade");
    EXPECT_EQ(layer.prop<double>("leaveMs", 0), c.leaveMs);
    // For 300 ms this checks 299, then 299 + 2 = 301.
    d.advance(std::chrono::milliseconds(c.leaveMs - 1));
    EXPECT_TRUE(d.exists(Finder::key("ask")));
    d.advance(std::chrono::milliseconds(2));
    EXPECT_FALSE(d.exists(Finder::key("ask")));
  }
}

TEST(RoutePathTest, ParsesQueryParametersIntoListsOfTexts) {
  struct Case {
    std::string in;
    std::string path;
    Json query;
  };
  // An empty route means "/", and a name without "=" or without a value gives an empty text. The ?
  // and = inside the encoded url don't split it, and %zz, which is not hexadecimal, stays as
  // written.
  const std::vector<Case> cases = {
      {"/", "/", Json::object()},
      {"", "/", Json::object()},
      {"/a?x=1&x=2", "/a", {{"x", {"1", "2"}}}},
      {"/misc/webview?title=%E5%B8%AE%E5%8A%A9&url=https%3A%2F%2Fa.b%2Fc%3Fd%3D1", "/misc/webview",
       {{"title", {"帮助"}}, {"url", {"https://a.b/c?d=1"}}}},
      {"/a?flag&b=&c=%zz", "/a", {{"flag", {""}}, {"b", {""}}, {"c", {"%zz"}}}},
  };
  for (const auto& c : cases) {
    RoutePath r = RoutePath::parse(c.in);
    EXPECT_EQ(r.path, c.path) << c.in;
    EXPECT_EQ(r.query, c.query) << c.in;
  }
  // param() gives a plain text although the query holds lists, and the fallback when the name is
  // absent.
  EXPECT_EQ(RoutePath::parse("/p?from=check_in").param("from"), "check_in");
  EXPECT_EQ(RoutePath::parse("/p").param("from", "none"), "none");
}

}  // namespace
}  // namespace zvk::ui
