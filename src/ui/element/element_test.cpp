/*
 * Builds trees with the widget functions, sends them events through fire as a page would, and
 * checks the resulting props, controllers and callbacks. A built element shows its controller as
 * it was at build time, so tests that change a controller build the widget again to see the
 * effect. Each test makes its own controllers and recorders, so none depends on another having
 * run. Recorders are declared before the elements whose handlers capture them by reference and
 * therefore outlive them.
 */
#include "ui/element/element.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "ui/element/list_reorder.h"
#include "ui/element/widgets.h"

namespace zvk::ui {
namespace {

// Leaving defaults out keeps the serialised tree small, and it means that spelling out a default
// and omitting it give equal elements.
TEST(ElementTest, BuildersKeepOnlyPropsThatDifferFromDefaults) {
  EXPECT_EQ(text("节点").props(), (Json{{"text", "节点"}}));
  EXPECT_EQ(text("节点", {.size = 11, .weight = 500, .color = 0xFFF79900}).props(),
            (Json{{"size", 11}, {"weight", 500}, {"color", "#FFF79900"}, {"text", "节点"}}));
  EXPECT_EQ(column({}).props(), Json::object());
  // The alpha byte is 0.28 * 255 = 71.4, kept as 71, which is 47 in hex; the colour text puts
  // alpha first.
  EXPECT_EQ(colorText(withOpacity(0xFFF69D21, 0.28)), "#47F69D21");
}

TEST(ElementTest, EqualityComparesDataAndHandledEventsButNotHandlers) {
  int taps = 0;
  Element a = column({text("a"), textButton("go", [&] { ++taps; })});
  Element b = column({text("a"), textButton("go", [] {})});
  // The two tap lambdas do different things, yet the trees are equal: a rebuilt view with fresh
  // closures must not count as a change.
  EXPECT_EQ(a, b);
  Element c = column({text("a"), textButton("go", nullptr)});  // disabled: no tap handler
  EXPECT_NE(a, c);
  EXPECT_NE(a, column({text("b"), textButton("go", [] {})}));
  EXPECT_NE(text("a"), text("a").withKey("k"));
}

TEST(ElementTest, DumpShowsKindKeyPropsAndEvents) {
  Element tree = column({text("标题", {.weight = 600}), textButton("重试", [] {}).withKey("retry")});
  // Props print in the order they were set, weight before text, so this string also pins the order
  // in which the builder writes them. The button's label is a child element and therefore has its
  // own indented line.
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
  // The unkeyed row is named by its position, so its id moves from "r/2" to "r/1" once the first
  // row is gone, while the keyed row above keeps "r/k:b".
  EXPECT_EQ(after.toJson()["c"][1]["id"], "r/1");
  EXPECT_EQ(before.toJson()["c"][0]["k"], "text");

  Element paths = column({text("a").withKey("/node/home"), row({text("b")}).withKey("50%")});
  Json j = paths.toJson();
  EXPECT_EQ(j["c"][0]["id"], "r/k:%2Fnode%2Fhome");
  // Two levels deep: the escaped key leads to the row, and "/0" to its unkeyed text.
  ASSERT_NE(findById(paths, "r/k:50%25/0"), nullptr);
  EXPECT_EQ(shownText(*findById(paths, "r/k:50%25/0")), "b");
  EXPECT_EQ(shownText(*findById(paths, "r/k:%2Fnode%2Fhome")), "a");
  // With raw slashes the first segment ends right after "k:", which matches no child, so callers
  // have to pass the escaped form.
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
  // A null callback leaves the button without a tap handler, so fire reports false rather than
  // calling an empty function.
  EXPECT_FALSE(disabled.fire(event::tap));
  EXPECT_TRUE(disabled.prop<bool>("disabled", false));
  EXPECT_EQ(disabled.prop<double>("disabledOpacity", 0), 0.6);

  // The callback is passed but not attached while loading, which is why taps still stands at 1 at
  // the end.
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
  // The last case fixes the order of the rules: "9x87" loses its letter first and is then cut to
  // "98". Cutting to two characters first would leave "9x" and so just "9". The third case keeps
  // three characters that take nine bytes.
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
    // A plain string is the short form of a change event; the record form with a revision and a
    // caret is covered further down.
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
  // Of the two events, the clear alone altered the text, so listeners heard one notification, just
  // as the callback ran once.
  EXPECT_EQ(notified, 1);
}

TEST(ElementTest, FieldEditsCarryTheirRevisionCaretAndComposingRange) {
  auto controller = TextController::make();
  std::vector<std::string> changes;
  Element field = textField(controller, {.digitsOnly = true}, [&](const std::string& v) { changes.push_back(v); });
  // The letter is filtered out, so the caret the page reported at 3 lies beyond the two characters
  // kept and has to be pulled back to 2.
  field.fire(event::change, Json{{"text", "12a"}, {"edit", 4}, {"sel", {3, 3}}});
  EXPECT_EQ(controller->text(), "12");  // the field's rules hold
  EXPECT_EQ(controller->editRevision(), 4u);
  EXPECT_EQ(controller->selection(), (TextRange{2, 2}));  // clamped to what was kept
  // The tree tells the page which of its edits the text already holds.
  EXPECT_EQ(textField(controller).prop<int>("edit", 0), 4);

  // An edit that leaves the text as it is still counts, so the page knows it was seen.
  field.fire(event::change, Json{{"text", "12"}, {"edit", 5}});
  EXPECT_EQ(controller->editRevision(), 5u);
  // The second edit raised the revision without altering the text, so the callback did not run
  // again.
  EXPECT_EQ(changes, std::vector<std::string>{"12"});

  // An input method's text so far, and its range.
  auto ime = TextController::make();
  Element chinese = textField(ime, {}, [&](const std::string& v) { changes.push_back(v); });
  // Ranges count characters: "泽ka" has three, and 1 to 3 covers the "ka" still being composed.
  chinese.fire(event::change, Json{{"text", "泽ka"}, {"edit", 1}, {"sel", {3, 3}}, {"composing", {1, 3}}});
  EXPECT_EQ(ime->composing(), (TextRange{1, 3}));
  chinese.fire(event::change, Json{{"text", "泽卡"}, {"edit", 2}, {"sel", {2, 2}}});
  // A record without a composing range ends the composition; the old range must not linger over
  // the finished text.
  EXPECT_EQ(ime->composing(), TextRange{});
  EXPECT_EQ(ime->selection(), (TextRange{2, 2}));

  // Malformed records keep what was known rather than failing.
  chinese.fire(event::change, Json{{"text", 7}, {"edit", "x"}, {"sel", {"a", 1}}});
  // A text that is not a string is taken as empty, while the revision stays at 2 because "x" is
  // not a number.
  EXPECT_EQ(ime->text(), "");
  EXPECT_EQ(ime->editRevision(), 2u);

  // A selection set by the app reaches the page once per request.
  auto selected = TextController::make("泽卡罗");
  // Without a request the tree carries no selection, so a plain render does not move the caret the
  // user placed in the page.
  EXPECT_FALSE(textField(selected).has("sel"));
  // The end lies past the three characters, so the range is stored and sent as 1 to 3.
  selected->setSelection({1, 9});
  Element shown = textField(selected);
  EXPECT_EQ(shown.props()["sel"], Json::array({1, 3}));
  EXPECT_EQ(shown.prop<int>("selRequest", 0), 1);
  shown.fire(event::selection, Json{{"sel", {0, 2}}});
  EXPECT_EQ(selected->selection(), (TextRange{0, 2}));
  // If the page's own move raised the count, the next render would send the selection back and
  // could override a newer caret.
  EXPECT_EQ(selected->selectionRequest(), 1u);  // the page's own move is no request
}

TEST(ElementTest, FocusCallbackRunsWhenTheFocusChanges) {
  auto controller = TextController::make();
  std::vector<bool> seen;
  Element field = textField(controller, {.onFocusChanged = [&](bool f) { seen.push_back(f); }});
  field.fire(event::focus, true);
  // The controller already holds the focus, so the repeated event is dropped and the callback sees
  // true once.
  field.fire(event::focus, true);  // a second focus event without a blur between
  field.fire(event::focus, false);
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
  EXPECT_FALSE(controller->focused());
}

TEST(ElementTest, HighlightedFieldSendsOneRunListPerLineCoveringItsText) {
  // Each line cut in two, the first half coloured and bold, so a run boundary inside a line shows.
  auto halves = [](std::string_view line) {
    // The cut is by bytes, so the sample lines are chosen not to split a character: "DOMAIN,😀值"
    // has 14 bytes and parts after the comma.
    return std::vector<Span>{{std::string(line.substr(0, line.size() / 2)), 0xFF0000FF, 600},
                             {std::string(line.substr(line.size() / 2))}};
  };
  struct Case {
    std::string text;
    std::vector<std::size_t> lengths;  // each line's in UTF-16 units, as the page counts
  };
  // A trailing line break opens another, empty line, and a carriage return stays part of its line:
  // "# x" with it counts 4. In "DOMAIN,😀值" the emoji takes two UTF-16 units, which gives 7 + 2 + 1
  // = 10.
  const std::vector<Case> cases = {
      {"", {0}}, {"ab", {2}}, {"a\n", {1, 0}}, {"\n\n", {0, 0, 0}}, {"# x\r\nDOMAIN,😀值\n\nb", {4, 10, 0, 1}}};
  for (const auto& c : cases) {
    auto controller = TextController::make();
    controller->setText(c.text);
    const Json lines = textField(controller, {.multiline = true, .lineHighlighter = halves}).props()["lines"];
    ASSERT_EQ(lines.size(), c.lengths.size()) << c.text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // "length,colour,weight" a run: the coloured bold half, then the plain one.
      const auto runs = lines[i].get<std::string>();
      std::size_t first = 0, second = 0;
      // The run colour is 0xFF0000FF in decimal. An empty line must still yield both runs, each of
      // length 0, or the scan would not find two numbers.
      ASSERT_EQ(std::sscanf(runs.c_str(), "%zu,4278190335,600;%zu,,", &first, &second), 2) << runs;
      // sscanf returns 2 even when the text after the second number differs, so the string is
      // rebuilt from both lengths and compared whole.
      EXPECT_EQ(runs, std::to_string(first) + ",4278190335,600;" + std::to_string(second) + ",,");
      EXPECT_EQ(first + second, c.lengths[i]) << c.text << " #" << i;
    }
  }
  EXPECT_FALSE(textField(TextController::make()).has("lines"));
}

TEST(ElementTest, AHighlightedFieldColoursOnlyTheLinesThatChanged) {
  std::vector<std::string> coloured;
  auto paint = [&coloured](std::string_view line) {
    coloured.emplace_back(line);
    return std::vector<Span>{{std::string(line), 0xFF0000FF}};
  };
  auto controller = TextController::make();
  auto lines = [&](const std::string& theme) {
    // Cleared before each build, so the recorder holds the lines coloured by the latest build
    // alone.
    coloured.clear();
    return textField(controller, {.multiline = true, .lineHighlighter = paint, .highlightTheme = theme}).props()["lines"];
  };
  controller->setText("a\nb\nb\nc");
  const Json first = lines("light");
  EXPECT_EQ(coloured, (std::vector<std::string>{"a", "b", "c"})) << "a repeated line is coloured once";
  controller->setText("a\nbx\nb\nc");
  // Three lines come from the kept spans, and the changed one is a single run of 2 units with no
  // weight after the last comma.
  EXPECT_EQ(lines("light"), Json::array({first[0], "2,4278190335,", first[2], first[3]}));
  EXPECT_EQ(coloured, std::vector<std::string>{"bx"}) << "one keystroke, one line";
  lines("dark");
  // The text holds four distinct lines by now, so starting afresh for the new theme colours all
  // four.
  EXPECT_EQ(coloured.size(), 4u) << "another theme colours every line again";
}

TEST(ElementTest, WindowedListBuildsOnlyTheRowsNearTheView) {
  auto scroll = ScrollController::make();
  std::vector<std::size_t> built;
  auto make = [&] {
    built.clear();
    return lazyList(5000, [&](std::size_t i) { built.push_back(i); return text(std::to_string(i)).withKey(std::to_string(i)); },
                    {.controller = scroll, .itemExtent = 50});
  };
  Element first = make();
  EXPECT_EQ(first.prop<int>("count", 0), 5000);
  EXPECT_EQ(first.prop<int>("first", -1), 0);
  ASSERT_FALSE(built.empty());
  // The view's height is unknown before the page's first scroll event, and even then the build has
  // to stay small rather than fall back to all 5000 rows.
  EXPECT_LT(built.size(), 60u);

  // The page scrolled to row 2000 of a 500 px view: rows around it.
  first.fire(event::scroll, Json{{"offset", 2000 * 50}, {"viewport", 500}, {"window", true}});
  Element moved = make();
  const auto firstRow = static_cast<std::size_t>(moved.prop<int>("first", 0));
  EXPECT_LE(firstRow, 2000u);
  EXPECT_GE(firstRow + moved.children().size(), 2010u);
  EXPECT_EQ(built.front(), firstRow);
  // Children start at the row named by "first"; if the two disagreed, the rows would be drawn at
  // the wrong height.
  EXPECT_EQ(moved.children().front().key(), std::to_string(firstRow));

  // Scrolling to the last row: it is built, and the offset shows it at the bottom.
  scroll->scrollToIndex(4999);
  // The index request is turned into an offset during this build, not when scrollToIndex is
  // called: the list is 250000 px high, less the 500 px view gives 249500.
  Element end = make();
  EXPECT_EQ(built.back(), 4999u);
  EXPECT_DOUBLE_EQ(scroll->offset(), 5000 * 50 - 500);
  EXPECT_EQ(end.prop<double>("scrollTo", 0), 5000 * 50 - 500);
  // The request is used up by the build; a leftover one would pull the list back on later renders.
  EXPECT_FALSE(scroll->indexRequest());

  // Without an extent (or a controller) a list is built whole, as short lists are.
  EXPECT_EQ(lazyList(300, [](std::size_t i) { return text(std::to_string(i)); }).children().size(), 300u);
  EXPECT_EQ(lazyList(0, [](std::size_t) { return text(""); }, {.controller = scroll, .itemExtent = 50}).children().size(), 0u);
}

TEST(ElementTest, RowsOfDifferentHeightsAreWindowedByTheirHeights) {
  // Every tenth row is tall (an open message), the others 50.
  const auto height = [](std::size_t i) { return i % 10 == 0 ? 500.0 : 50.0; };
  // 100 tall rows make 50000 and 900 short ones 45000, so the list is 95000 px high.
  const double whole = 100 * 500 + 900 * 50;
  // The top of a row is the sum of the heights before it, added up plainly here as an independent
  // check on the list's own sums.
  const auto top = [&](std::size_t row) {
    double y = 0;
    for (std::size_t i = 0; i < row; ++i) y += height(i);
    return y;
  };
  auto scroll = ScrollController::make();
  std::vector<std::size_t> built;
  auto make = [&] {
    built.clear();
    return lazyList(1000, [&](std::size_t i) { built.push_back(i); return text(std::to_string(i)).withKey(std::to_string(i)); },
                    {.controller = scroll, .extentOf = height});
  };
  // The heights around the rows built add up to the whole list.
  const auto checkSpaces = [&](const Element& list) {
    const auto first = static_cast<std::size_t>(list.prop<int>("first", -1));
    ASSERT_FALSE(built.empty());
    EXPECT_EQ(built.front(), first);
    EXPECT_DOUBLE_EQ(list.prop<double>("before", -1), top(first));
    // Rows up to and including the last one built are subtracted from the whole, so an error of
    // one row at either edge shows up as a wrong space.
    EXPECT_DOUBLE_EQ(list.prop<double>("after", -1), whole - top(built.back() + 1));
    EXPECT_EQ(list.prop<int>("count", 0), 1000);
  };
  Element start = make();
  checkSpaces(start);
  EXPECT_LT(built.size(), 60u);

  // Scrolled to row 505's top in a 500 px view: the rows from it to past the view's end are built.
  start.fire(event::scroll, Json{{"offset", top(505)}, {"viewport", 500}, {"window", true}});
  Element moved = make();
  checkSpaces(moved);
  EXPECT_LE(built.front(), 505u);
  // The bottom edge of the last row built has to reach the bottom of the view, or a blank strip
  // would show.
  EXPECT_GE(top(built.back() + 1), top(505) + 500);
  EXPECT_LT(built.size(), 40u);

  // To the last row: it is built and sits at the bottom; an offset past the end shows the end.
  scroll->scrollToIndex(999);
  Element end = make();
  checkSpaces(end);
  EXPECT_EQ(built.back(), 999u);
  EXPECT_DOUBLE_EQ(scroll->offset(), whole - 500);
  EXPECT_DOUBLE_EQ(end.prop<double>("after", -1), 0);
  // An offset of 190000 is twice the list's height; the window has to settle on the last rows
  // instead of coming out empty.
  end.fire(event::scroll, Json{{"offset", 2 * whole}, {"viewport", 500}, {"window", true}});
  make();
  EXPECT_EQ(built.back(), 999u);
  EXPECT_EQ(lazyList(0, [](std::size_t) { return text(""); }, {.controller = scroll, .extentOf = height}).children().size(), 0u);
}

TEST(ElementTest, EstimatedLinesOfAText) {
  struct Case { const char* what; std::string text; double width; int maxLines; int lines; };
  const std::string ten = "这是十个字的一句话。";
  const Case cases[] = {
      {"empty: one line", "", 120, 0, 1},
      {"ten wide characters fill a line", ten, 120, 0, 1},
      {"one more wraps", ten + "啊", 120, 0, 2},
      {"narrow characters take about half", std::string(40, 'a'), 120, 0, 3},
      {"a line break starts a line", "a\nb\n", 120, 0, 3},
      {"at most maxLines", ten + ten + ten, 120, 2, 2},
      {"no width: a character a line", "中文", 0, 0, 2},
  };
  // At size 12 a wide character takes 12 px, so ten fill 120 px. Forty narrow ones need three
  // lines and not two, so each is counted at somewhat more than 6 px. A maxLines of 0 sets no
  // limit, and a width of 0 still gives one character a line.
  for (const auto& c : cases) EXPECT_EQ(estimatedLines(c.text, 12, c.width, c.maxLines), c.lines) << c.what;
}

TEST(ElementTest, LogCanvasBuildsTheTailUntilTheUserScrollsAway) {
  auto scroll = ScrollController::make();
  std::size_t calls = 0;
  auto lines = [&](std::size_t i) {
    ++calls;
    return CanvasLine{"line " + std::to_string(i)};
  };
  // A new controller follows the end, so the first build starts from the last lines although
  // nothing has scrolled yet.
  Element tail = lineCanvas(100000, lines, {.controller = scroll});
  const Json& shown = tail.props()["lines"];
  ASSERT_FALSE(shown.empty());
  // The line callback runs for the lines near the view, not for all 100000, which keeps rebuilding
  // a long log cheap.
  EXPECT_LT(calls, 200u);
  EXPECT_EQ(shown.back()[0], "line 99999");

  // Scrolled up to the top: the head is built and the tail no longer followed.
  tail.fire(event::scroll, Json{{"offset", 0}, {"viewport", 400}, {"atEnd", false}, {"window", true}});
  // One more line has arrived meanwhile. Since the event said the view is not at the end, the new
  // line must not pull it back down.
  Element head = lineCanvas(100001, lines, {.controller = scroll});
  EXPECT_EQ(head.props()["lines"][0][0], "line 0");
  EXPECT_EQ(head.prop<int>("first", -1), 0);
}

TEST(ElementTest, TabsExpansionAndAnimationsCarryWhatTheRendererNeeds) {
  std::vector<int> picked;
  Element tabs = tabBar({"常见", "账号", "支付"}, 1, [&](int i) { picked.push_back(i); }, {.scrollable = true});
  // Tab 1 is already selected, 3 and -1 lie outside the three tabs, and "0" is text rather than an
  // index, which leaves 2 as the one valid pick.
  for (const Json& v : {Json(2), Json(1), Json(3), Json(-1), Json("0")}) tabs.fire(event::select, v);
  EXPECT_EQ(picked, std::vector<int>{2});  // the selected tab and out-of-range taps do nothing
  EXPECT_EQ(tabs.props()["tabs"].size(), 3u);

  int toggles = 0;
  Element panel = expansionPanel(text("问题"), text("答案"), false, [&] { ++toggles; });
  EXPECT_TRUE(panel.fire(event::tap));
  EXPECT_EQ(toggles, 1);
  EXPECT_EQ(panel.prop<int>("durationMs", 0), 300);
  // The panel is built closed, yet its body is already child 1, so the renderer has the content at
  // hand when it opens.
  EXPECT_EQ(shownText(panel.children()[1]), "答案");

  Element fade = animated(text("新"), {.type = "expand", .durationMs = 200, .run = 2});
  EXPECT_EQ(fade.props(), (Json{{"type", "expand"}, {"durationMs", 200}, {"run", 2}}));
}

TEST(ElementTest, ReorderAndPageEventsAreCheckedBeforeTheyReachTheScreen) {
  std::vector<std::pair<int, int>> moves;
  Element rows = reorderable({text("a").withKey("1"), text("b").withKey("2"), text("c").withKey("3")},
                             [&](int from, int to) { moves.emplace_back(from, to); });
  rows.fire(event::reorder, Json{{"from", 0}, {"to", 2}});
  // Three rows allow targets 0 to 2, so 3 is refused rather than read as "after the last row".
  rows.fire(event::reorder, Json{{"from", 0}, {"to", 3}});  // out of range
  rows.fire(event::reorder, Json{{"from", 1}, {"to", 1}});  // no move
  EXPECT_EQ(moves, (std::vector<std::pair<int, int>>{{0, 2}}));

  // Items of a windowed list: the page counts from the first reorderable item,
  // and only moves among them reach the screen.
  std::vector<std::pair<int, int>> itemMoves;
  // Rows 2 to 8 of the ten can be moved, and the page numbers them 0 to 6.
  Element items = reorderItems(lazyList(
                                   10, [](std::size_t i) { return text(std::to_string(i)).withKey(std::to_string(i)); },
                                   {.controller = ScrollController::make(), .extentOf = [](std::size_t) { return 40.0; }}),
                               2, 7, [&](int from, int to) { itemMoves.emplace_back(from, to); });
  EXPECT_EQ(items.props()["reorder"], (Json{{"first", 2}, {"count", 7}}));
  const Json sent[] = {Json{{"from", 6}, {"to", 0}},     Json{{"from", 0}, {"to", 7}},  Json{{"from", -1}, {"to", 3}},
                       Json{{"from", 3}, {"to", 3}},     Json{{"from", "1"}, {"to", 2}}, Json{{"from", 1.5}, {"to", 2}},
                       Json::array({0, 1})};
  for (const auto& v : sent) items.fire(event::reorder, v);
  // The accepted move is passed on in the page's own counting, 6 to 0, not as list rows 8 and 2.
  // The others are out of range, move nothing, or are not whole numbers in a record.
  EXPECT_EQ(itemMoves, (std::vector<std::pair<int, int>>{{6, 0}}));

  auto pages = PageController::make();
  std::vector<int> seen;
  Element view = pageView(pages, {text("0"), text("1"), text("2")}, [&](int p) { seen.push_back(p); });
  view.fire(event::page, 2);
  // Page 7 becomes 2, the last of the three, and since the controller is already there the
  // callback stays silent.
  view.fire(event::page, 7);  // clamped to the last page, already there
  EXPECT_EQ(seen, std::vector<int>{2});
  EXPECT_EQ(pages->page(), 2);
}

TEST(ElementTest, PullToRefreshBeginsOnceUntilCompleted) {
  auto controller = RefreshController::make();
  int refreshes = 0;
  Element e = pullToRefresh(controller, [&] { ++refreshes; }, list({}));
  e.fire(event::refresh);
  // The first event set the status to refreshing, and a second pull in that state must not start
  // the work again.
  e.fire(event::refresh);
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(controller->status(), RefreshStatus::refreshing);
  controller->refreshCompleted();
  // The finished status reaches the page through a rebuild, which works with an empty refresh
  // callback too.
  EXPECT_EQ(pullToRefresh(controller, {}, list({})).prop<std::string>("status", ""), "completed");
}

TEST(ElementTest, QrCodeIsASquareModuleMatrix) {
  Element qr = qrCode("https://example.com/invite?code=泽卡罗");
  const Json& modules = qr.props()["modules"];
  // The smallest QR symbol is 21 modules wide, so fewer rows would mean that no code was made.
  ASSERT_GE(modules.size(), 21u);
  // Each row is a string with one byte per module, so its length has to equal the number of rows.
  for (const auto& line : modules) EXPECT_EQ(line.get<std::string>().size(), modules.size());
}

}  // namespace
}  // namespace zvk::ui
