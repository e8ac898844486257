/*
 * Mounts one page with a target for each gesture under test and checks that every gesture lands on
 * the intended handler. The handlers append to one shared list, so a single comparison proves both
 * what arrived and in which order. Scrolling, paging and refreshing are also read back from their
 * controllers. The last part makes a find fail and inspects the exception text.
 */
#include "ui/headless/headless_driver.h"

#include <gtest/gtest.h>

#include "ui/element/widgets.h"

namespace zvk::ui {
namespace {

// One page with every gesture the driver makes; each handler records what it got.
TEST(HeadlessDriverTest, GesturesReachTheirElements) {
  HeadlessDriver d;
  // Shared ownership lets the builder and its handlers copy the pointer, so every run of the
  // builder still appends to this one list.
  auto seen = std::make_shared<std::vector<std::string>>();
  // The controllers are made outside the builder so the test can read their state after the
  // gestures.
  auto refresh = RefreshController::make();
  auto pages = PageController::make();
  auto scroller = ScrollController::make();
  auto field = TextController::make();
  d.mount(BuilderPage::make([=](const BuilderContext&) {
    auto note = [seen](std::string s) { seen->push_back(std::move(s)); };
    return column({
        text("长按我").onLongPress([note] { note("longPress"); }),
        iconButton("star", [note] { note("star"); }, 20, {}, "收藏或取消收藏节点"),
        switchControl(false, [note](bool v) { note(v ? "on" : "off"); }),
        textField(field, {.hint = "搜索节点..."}, {}, [note](const std::string& v) { note("submit " + v); }).withKey("search"),
        pullToRefresh(refresh, [note] { note("refresh"); },
                      list({text("a").withKey("a")}, {.controller = scroller}).withKey("list")),
        pageView(pages, {text("p0"), text("p1")}, [note](int p) { note("page " + std::to_string(p)); }).withKey("pages"),
        reorderable({text("r0").withKey("0"), text("r1").withKey("1"), text("r2").withKey("2")},
                    [note](int from, int to) { note("move " + std::to_string(from) + ">" + std::to_string(to)); })
            .withKey("rules"),
    });
  }));

  d.longPress(Finder::text("长按我"));
  d.tap(Finder::tooltip("收藏或取消收藏节点"));
  d.toggle(Finder::ofKind(Kind::Switch));
  d.type(Finder::key("search"), "香港");
  d.submit(Finder::key("search"));
  d.pullToRefresh(Finder::text("a"));  // from inside the list
  d.scroll(Finder::key("list"), 120);
  d.swipeToPage(Finder::key("pages"), 1);
  d.reorder(Finder::key("rules"), 0, 2);
  // Nine gestures leave seven entries: scrolling has no recording handler, and typing shows only
  // through the text that submit delivers.
  EXPECT_EQ(*seen, (std::vector<std::string>{"longPress", "star", "on", "submit 香港", "refresh", "page 1", "move 0>2"}));
  // The refresh handler only records, and nothing here ends the refresh, so the status stays at
  // refreshing.
  EXPECT_EQ(refresh->status(), RefreshStatus::refreshing);
  EXPECT_EQ(scroller->offset(), 120);
  EXPECT_EQ(pages->page(), 1);

  // A failed find says what it looked for and shows the screen.
  try {
    d.tap(Finder::text("不存在"));
    FAIL() << "no throw";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("no element with text \"不存在\""), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("--- screen ---"), std::string::npos);
  }
}

}  // namespace
}  // namespace zvk::ui
