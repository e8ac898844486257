/*
 * Supplies three sample routes that exercise the shared widgets without a real screen. The first
 * shows menu pieces and opens a bottom sheet, whose result comes back through a coroutine and is
 * dispatched into the page's state. The second runs a paged list on generated bills, where effects
 * load a page and reducers record it. The third wraps the application picker. Views only read
 * state and dispatch, and defineKitPages must run before any of the paths is opened.
 */
#include "screens/testing/kit_pages.h"

#include <chrono>

#include "core/async/clock.h"
#include "core/util/text.h"
#include "screens/node/rules/app_picker.h"
#include "shell/routes/navigation.h"
#include "shell/theme.h"
#include "shell/widgets/css.h"
#include "shell/widgets/paged_list.h"
#include "shell/widgets/screen_pieces.h"
#include "ui/page/page.h"

namespace zvk::screens::testing {

using namespace ui;
using shell::Look;

namespace {

// The position in this array is the mode number kept in both states and returned by the sheet, so
// a mode must stay within 0 to 2. The loop in the sheet's view repeats the count of three.
const char* const kModes[] = {"智能分流", "全局代理", "直连"};

// ---- the mode sheet: a page whose choice is its state ----

struct ModeSheetState {
  int picked = 0;
};

// The definition is built once, on the first call, and shared by later sheets. The current mode
// travels in as the query, from which initState makes a fresh state for each sheet.
PagePtr modeSheet(int current) {
  static const auto def = [] {
    auto d = std::make_shared<PageDef<ModeSheetState>>();
    d->initState = [](const Json& q) { return ModeSheetState{q.value("picked", 0)}; };
    d->reducer.on("sheet.pick", [](ModeSheetState s, const Action& a) {
      s.picked = a.payload.get<int>();
      return s;
    });
    d->view = [](const ModeSheetState& s, const Context<ModeSheetState>& ctx, ViewService<ModeSheetState>&) {
      const Look& look = shell::UiTheme::of(ctx.runtime());
      std::vector<shell::MenuRow> rows;
      for (int i = 0; i < 3; ++i) {
        // The unpicked rows get a blank box of the check mark's size, so the row layout stays the
        // same when the choice moves.
        rows.push_back({.label = kModes[i],
                        .trailing = i == s.picked ? std::optional<Element>(icon("check", 18, look.accentText))
                                                  : std::optional<Element>(sizedBox(18, 18)),
                        .onTap = [ctx, i] { ctx.dispatch(Action("sheet.pick", i)); },
                        .key = "sheet_mode_" + std::to_string(i)});
      }
      // Tapping a row changes only the sheet's own state. The choice reaches the caller through
      // this button alone, which reads the state at the time of the tap.
      auto done = textButton("确定", [ctx] { ctx.close(Json(ctx.state().picked)); },
                             {.size = 15, .weight = 600, .color = look.brandAccent});
      return container({.padding = Insets{0, 8, 0, 16}, .fill = look.scaffoldBackground,
                        .radius = Corners::top(shell::corner::tallSheet)},
                       column({row({shell::sectionHeader(look, "代理模式"), expanded(sizedBox(0, 0)),
                                    padding({0, 0, 16, 0}, done.withKey("sheet_done"))}),
                               shell::menuGroup(look, std::move(rows))},
                              {.cross = Align::stretch, .shrinkWrap = true}))
          .withKey("mode_sheet");
    };
    return d;
  }();
  return pageFactory<ModeSheetState>(def)(Json{{"picked", current}});
}

// ---- the pieces page ----

struct PiecesState {
  int mode = 0;
  bool mux = true;
};

// The action and context are taken by value so that they live in the coroutine while it waits for
// the sheet.
Task<void> pickMode(Action, Context<PiecesState> ctx) {
  RouteResult r = ctx.navigator()->showBottomSheet(modeSheet(ctx.state().mode));
  auto picked = co_await r.wait();
  // The page may be gone by the time the sheet closes, so that is tested first. An empty result,
  // or one that is not an integer, leaves the mode as it was; the reducer's get<int> relies on
  // this filter.
  if (!ctx.mounted() || !picked || !picked->is_number_integer()) co_return;
  ctx.dispatch(Action("pieces.mode", *picked));
}

std::shared_ptr<const PageDef<PiecesState>> piecesPage() {
  auto def = std::make_shared<PageDef<PiecesState>>();
  def->initState = [](const Json&) { return PiecesState{}; };
  def->reducer
      .on("pieces.mode",
          [](PiecesState s, const Action& a) {
            s.mode = a.payload.get<int>();
            return s;
          })
      .on("pieces.mux", [](PiecesState s, const Action& a) {
        s.mux = a.payload.get<bool>();
        return s;
      });
  def->effect.on("pieces.pickMode", pickMode);
  def->view = [](const PiecesState& s, const Context<PiecesState>& ctx, ViewService<PiecesState>&) {
    const Look& look = shell::UiTheme::of(ctx.runtime());
    auto bar = shell::appBar(look, {.title = "节点设置",
                                    .onBack = [ctx] { shell::RouteNavigator::back(ctx.navigator()); },
                                    .actions = {{"help", "帮助", [] {}, "kit_help"}}});
    auto about = shell::card(look, column({text("当前节点", {.size = 12, .color = look.titleMedium}), gap(4),
                                           text("香港 01 · IPLC", {.size = 17, .weight = 600, .color = look.displayLarge})},
                                          {.cross = Align::start}),
                             {.margin = Insets{16, 16, 16, 4}});
    // The mode row dispatches an action for the effect, which opens the sheet, while the switch
    // sends its new value straight to the reducer.
    auto settings = shell::menuGroup(
        look, {shell::settingValue(look, "代理模式", kModes[s.mode], [ctx] { ctx.dispatch(Action("pieces.pickMode")); },
                                   "kit_mode"),
               shell::settingSwitch(look, "多路复用", s.mux, [ctx](bool on) { ctx.dispatch(Action("pieces.mux", on)); },
                                    "kit_mux")});
    auto more = shell::menuGroup(look, {{.icon = "bell", .label = "消息中心", .onTap = [] {}},
                                        {.icon = "help", .label = "版本", .trailing = text("1.0.0", {.color = look.bodySmall})}});
    return shell::pageScaffold(look, std::move(bar),
                               list({about, shell::sectionHeader(look, "连接"), settings, shell::sectionHeader(look, "关于"),
                                     more, gap(24)}),
                               "kit_pieces");
  };
  return def;
}

// ---- the paged list: five pages of twenty bills, 300 ms a page ----

struct Bill {
  int id = 0;
};

struct BillsState {
  shell::PagedItems<Bill> bills;
};

// Pages count from 1. Page 3 holds the ids (3 - 1) * 20 + 1 = 41 to 60, and page 5 ends at 100.
Task<void> loadBills(Action a, Context<BillsState> ctx) {
  const int page = a.payload.get<int>();
  co_await core::Clock::current().sleep(std::chrono::milliseconds(300));
  // The list may have been closed during the 300 ms, and its state must not be touched after that.
  if (!ctx.mounted()) co_return;
  std::vector<Bill> rows;
  for (int i = 1; i <= 20; ++i) rows.push_back({(page - 1) * 20 + i});
  ctx.state().bills.refresh->refreshCompleted();
  // The rows travel as a typed value beside the JSON payload, which holds the page number and
  // whether more follow: [4, true], then [5, false]. The "bills.loaded" reducer depends on this
  // order.
  ctx.dispatch(Action::with("bills.loaded", std::move(rows), Json::array({page, page < 5})));
}

std::shared_ptr<const PageDef<BillsState>> pagedPage() {
  auto def = std::make_shared<PageDef<BillsState>>();
  using Ctx = Context<BillsState>;
  def->initState = [](const Json&) { return BillsState{}; };
  // Refreshing and loading more are handled twice: the effect here starts the load, and the
  // reducer of the same name marks the list as busy. The first load on init dispatches
  // "bills.load" directly and so skips beginRefresh.
  def->effect.on("bills.load", loadBills)
      .consume(lifecycle::init, [](const Action&, const Ctx& ctx) { ctx.dispatch(Action("bills.load", 1)); })
      .then("bills.refresh", [](const Action&, const Ctx& ctx) { ctx.dispatch(Action("bills.load", 1)); })
      .then("bills.more",
            [](const Action&, const Ctx& ctx) { ctx.dispatch(Action("bills.load", ctx.state().bills.nextPage())); });
  def->reducer
      .on("bills.refresh",
          [](BillsState s, const Action&) {
            s.bills = s.bills.beginRefresh();
            return s;
          })
      .on("bills.more",
          [](BillsState s, const Action&) {
            s.bills = s.bills.beginLoadMore();
            return s;
          })
      .on("bills.loaded", [](BillsState s, const Action& a) {
        // The typed rows must be exactly a std::vector<Bill>, the type loadBills sends.
        s.bills = s.bills.pageLoaded(a.payload[0], *a.get<std::vector<Bill>>(), a.payload[1]);
        return s;
      });
  def->view = [](const BillsState& s, const Ctx& ctx, ViewService<BillsState>&) {
    const Look& look = shell::UiTheme::of(ctx.runtime());
    auto bar = shell::appBar(look, {.title = "我的账单", .onBack = [ctx] { shell::RouteNavigator::back(ctx.navigator()); }});
    const std::size_t count = s.bills.items.size();
    // The lambda's own name hides the widget function, hence ui::row inside it.
    auto row = [&look, count](const Bill& b, std::size_t i) {
      // The index and the last-row flag choose the corners: with 20 bills, i = 19 gives 20 == 20
      // and marks the last row. After another page loads, that row is no longer last and its
      // corners are chosen anew.
      const auto radius = shell::RadiusCss::listItemByState({static_cast<int>(i), i + 1 == count});
      // Number and amount are derived from the id, so they are the same on each run: bill 1 shows
      // #1001 and ¥15.00, bill 7 shows ¥10.00, and the amount never exceeds ¥40.00.
      return container({.height = 56, .padding = Insets::symmetric(16, 0), .margin = Insets::symmetric(16, 0),
                        .fill = look.card, .radius = radius, .align = Align::center},
                       ui::row({expanded(text("账单 #" + std::to_string(1000 + b.id), {.size = 15, .color = look.bodyLarge})),
                                text("¥" + std::to_string(10 + b.id % 7 * 5) + ".00",
                                     {.size = 14, .weight = 600, .color = look.accentText})}))
          .withKey("bill_" + std::to_string(b.id));
    };
    return shell::pageScaffold(
        look, std::move(bar),
        shell::pagedList<Bill>(look, s.bills, row,
                               {.onRefresh = [ctx] { ctx.dispatch(Action("bills.refresh")); },
                                .onLoadMore = [ctx] { ctx.dispatch(Action("bills.more")); },
                                .emptyText = "暂无账单"}),
        "kit_paged");
  };
  return def;
}

}  // namespace

// The first two definitions are built here once and handed to their page factories; the picker
// route makes its page from the query of each visit.
void defineKitPages(RouteNavigator& nav) {
  nav.define("/kit/pieces", pageFactory<PiecesState>(piecesPage()));
  nav.define("/kit/paged", pageFactory<BillsState>(pagedPage()));
  // No screen opens the application picker here: `chosen` is a comma list.
  nav.define("/kit/apps", [](const Json& query) {
    Json chosen = Json::array();
    const Json given = query.value("chosen", Json::array());
    // Query values arrive as lists, so the names sit in the first element: ["a,b,,c"] gives a, b
    // and c, with the empty piece dropped. A missing or differently shaped value leaves nothing
    // chosen.
    if (given.is_array() && !given.empty() && given[0].is_string())
      for (const auto& name : core::text::split(given[0].get<std::string>(), ','))
        if (!name.empty()) chosen.push_back(name);
    return rules::AppPickerPage::make(std::move(chosen));
  });
}

}  // namespace zvk::screens::testing
