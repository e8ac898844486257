#include "ui/element/element.h"

#include <gtest/gtest.h>

#include "ui/element/widgets.h"

namespace zvk::ui {
namespace {

TEST(ElementTest, BuildersKeepOnlyPropsThatDifferFromDefaults) {
  EXPECT_EQ(text("节点").props(), (Json{{"text", "节点"}}));
  EXPECT_EQ(text("节点", {.size = 11, .weight = 500, .color = 0xFFF79900}).props(),
            (Json{{"size", 11}, {"weight", 500}, {"color", "#FFF79900"}, {"text", "节点"}}));
  EXPECT_EQ(column({}).props(), Json::object());
  EXPECT_EQ(colorText(withOpacity(0xFFF69D21, 0.28)), "#47F69D21");
}

TEST(ElementTest, EqualityComparesDataAndHandledEventsButNotHandlers) {
  int taps = 0;
  Element a = column({text("a"), textButton("go", [&] { ++taps; })});
  Element b = column({text("a"), textButton("go", [] {})});
  EXPECT_EQ(a, b);
  Element c = column({text("a"), textButton("go", nullptr)});  // disabled: no tap handler
  EXPECT_NE(a, c);
  EXPECT_NE(a, column({text("b"), textButton("go", [] {})}));
  EXPECT_NE(text("a"), text("a").withKey("k"));
}

TEST(ElementTest, DumpShowsKindKeyPropsAndEvents) {
  Element tree = column({text("标题", {.weight = 600}), textButton("重试", [] {}).withKey("retry")});
  EXPECT_EQ(tree.dump(),
            "column\n"
            "  text {\"weight\":600,\"text\":\"标题\"}\n"
            "  button #retry on:tap\n"
            "    text {\"text\":\"重试\"}\n");
}

TEST(ElementTest, IdsFollowKeysSoKeyedRowsKeepTheirIdWhenRowsBeforeThemGo) {
  Element before = list({text("x").withKey("a"), text("y").withKey("b"), text("z")});
  Element after = list({text("y").withKey("b"), text("z")});
  EXPECT_EQ(before.toJson()["c"][1]["id"], "r/k:b");
  EXPECT_EQ(after.toJson()["c"][0]["id"], "r/k:b");
  EXPECT_EQ(after.toJson()["c"][1]["id"], "r/1");
  EXPECT_EQ(before.toJson()["c"][0]["k"], "text");

  Element paths = column({text("a").withKey("/node/home"), row({text("b")}).withKey("50%")});
  Json j = paths.toJson();
  EXPECT_EQ(j["c"][0]["id"], "r/k:%2Fnode%2Fhome");
  ASSERT_NE(findById(paths, "r/k:50%25/0"), nullptr);
  EXPECT_EQ(shownText(*findById(paths, "r/k:50%25/0")), "b");
  EXPECT_EQ(shownText(*findById(paths, "r/k:%2Fnode%2Fhome")), "a");
  EXPECT_EQ(findById(paths, "r/k:/node/home"), nullptr);
  EXPECT_EQ(findById(paths, "r/7"), nullptr);
  EXPECT_EQ(findById(paths, "x"), nullptr);
}

TEST(ElementTest, ButtonsWithoutHandlerOrLoadingAreNotPressable) {
  int taps = 0;
  Element live = textButton("a", [&] { ++taps; });
  EXPECT_TRUE(live.fire(event::tap));
  EXPECT_EQ(taps, 1);

  Element disabled = textButton("a", nullptr);
  EXPECT_FALSE(disabled.fire(event::tap));
  EXPECT_TRUE(disabled.prop<bool>("disabled", false));
  EXPECT_EQ(disabled.prop<double>("disabledOpacity", 0), 0.6);

  Element loading = textButton("a", [&] { ++taps; }, {}, {.loading = true});
  EXPECT_FALSE(loading.fire(event::tap));
  EXPECT_FALSE(loading.has("disabled"));  // full opacity while loading
  EXPECT_EQ(taps, 1);
}

TEST(ElementTest, TextFieldWritesTheControllerAndHoldsItsRules) {
  struct Case {
    TextFieldOptions options;
    std::string typed;
    std::string kept;
  };
  const std::vector<Case> cases = {
      {{}, "你好世界", "你好世界"},
      {{.digitsOnly = true}, "12a3", "123"},
      {{.maxLength = 3}, "泽卡罗Zevkaro", "泽卡罗"},  // characters, not bytes
      {{.digitsOnly = true, .maxLength = 2}, "9x87", "98"},
  };
  for (const auto& c : cases) {
    auto controller = TextController::make();
    std::vector<std::string> changes;
    Element field = textField(controller, c.options, [&](const std::string& v) { changes.push_back(v); });
    field.fire(event::change, c.typed);
    EXPECT_EQ(controller->text(), c.kept) << c.typed;
    EXPECT_EQ(changes, std::vector<std::string>{c.kept}) << c.typed;
  }

  auto controller = TextController::make("abc");
  int notified = 0;
  auto sub = controller->listen([&] { ++notified; });
  std::vector<std::string> changes;
  Element field = textField(controller, {.clearButton = true}, [&](const std::string& v) { changes.push_back(v); });
  EXPECT_EQ(field.prop<std::string>("text", ""), "abc");
  field.fire(event::change, "abc");  // no change, no callback
  field.fire(event::clear);
  EXPECT_EQ(controller->text(), "");
  EXPECT_EQ(changes, std::vector<std::string>{""});
  EXPECT_EQ(notified, 1);
}

TEST(ElementTest, ReorderAndPageEventsAreCheckedBeforeTheyReachTheScreen) {
  std::vector<std::pair<int, int>> moves;
  Element rows = reorderable({text("a").withKey("1"), text("b").withKey("2"), text("c").withKey("3")},
                             [&](int from, int to) { moves.emplace_back(from, to); });
  rows.fire(event::reorder, Json{{"from", 0}, {"to", 2}});
  rows.fire(event::reorder, Json{{"from", 0}, {"to", 3}});  // out of range
  rows.fire(event::reorder, Json{{"from", 1}, {"to", 1}});  // no move
  EXPECT_EQ(moves, (std::vector<std::pair<int, int>>{{0, 2}}));

  auto pages = PageController::make();
  std::vector<int> seen;
  Element view = pageView(pages, {text("0"), text("1"), text("2")}, [&](int p) { seen.push_back(p); });
  view.fire(event::page, 2);
  view.fire(event::page, 7);  // clamped to the last page, already there
  EXPECT_EQ(seen, std::vector<int>{2});
  EXPECT_EQ(pages->page(), 2);
}

TEST(ElementTest, PullToRefreshBeginsOnceUntilCompleted) {
  auto controller = RefreshController::make();
  int refreshes = 0;
  Element e = pullToRefresh(controller, [&] { ++refreshes; }, list({}));
  e.fire(event::refresh);
  e.fire(event::refresh);
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(controller->status(), RefreshStatus::refreshing);
  controller->refreshCompleted();
  EXPECT_EQ(pullToRefresh(controller, {}, list({})).prop<std::string>("status", ""), "completed");
}

TEST(ElementTest, QrCodeIsASquareModuleMatrix) {
  Element qr = qrCode("https://example.com/invite?code=泽卡罗");
  const Json& modules = qr.props()["modules"];
  ASSERT_GE(modules.size(), 21u);
  for (const auto& line : modules) EXPECT_EQ(line.get<std::string>().size(), modules.size());
}

}  // namespace
}  // namespace zvk::ui
