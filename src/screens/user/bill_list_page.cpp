/*
 * Shows the bill records under a summary card and loads them in pages. Opening the page, pulling
 * down or scrolling near the end dispatches an action; the effects fetch and pass the answer on to
 * the reducers, whose BillListState the view draws. Both kinds of load share the status in bills,
 * so one is not started while the other runs. Each load begins with initRequesting or loadingMore
 * set to true and has to end with false while the page is mounted, or the page would stay in its
 * loading state. The end of the list is marked separately, by noMoreData, once the rows are in.
 */
#include "screens/user/bill_list_page.h"

#include "api/api.h"
#include "core/log/logger.h"
#include "core/util/json_fields.h"
#include "shell/global.h"
#include "shell/routes/navigation.h"
#include "shell/theme.h"
#include "shell/tools.h"
#include "shell/widgets/screen_pieces.h"
#include "shell/widgets/static_widget.h"
#include "ui/element/widgets.h"
#include "shell/app_data_store.h"
#include "shell/widgets/css.h"

namespace zvk::screens {

using namespace ui;
using shell::Look;
using Ctx = Context<BillListState>;
namespace A = BillListAction;

namespace {

// The limit sent with both the first load and each further one.
constexpr int kPageSize = 20;
// What a scroll takes a row's height for (a collapsed row is some 70 high).
constexpr double kRowEstimate = 56;
constexpr double kSummaryEstimate = 120;

core::Logger& log() { return core::Logger::get("/user/bill/effect"); }
// A second log name: the effects log requests and failures under the first, and the values the
// reducers take go under this one.
core::Logger& reducerLog() { return core::Logger::get("/user/bill/reducer"); }

// A failure thrown by the request passes through to whoever awaits this; handleInit catches it to
// show its toast.
Task<Json> fetch(std::size_t offset) {
  api::RequestOptions options;
  options.params = Json{{"offset", offset}, {"limit", kPageSize}};
  co_return co_await api::Api::invokeRequest("GET", "/user/bill/list", std::move(options));
}

// A negative total is raised to 0 before the cast. Cast directly, -1 would become a huge unsigned
// number that no row count reaches.
std::size_t totalOf(const Json& data) { return static_cast<std::size_t>(std::max<std::int64_t>(0, core::field::integer(data, "total"))); }

// Serves both the page's opening and a pull down. ctx comes by value, so the coroutine's frame
// keeps its own copy across the await.
Task<void> handleInit(Ctx ctx) {
  const BillListState s = ctx.state();
  // A pull during a running first load is dropped here. Its indicator still ends, with the
  // initRequesting(false) of the load already under way.
  if (s.isInitRequesting()) co_return;
  if (s.isLoadingMore()) {
    // This path sends no initRequesting(false), so the pull indicator has to be ended by hand.
    s.bills.refresh->refreshCompleted();
    co_return;
  }
  log().log("_handleInit, payload: null");
  ctx.dispatch(A::initRequesting(true));
  Json answer;
  // The flag carries the failure past the mounted check, so a page closed in the meantime shows no
  // toast.
  bool threw = false;
  try {
    answer = co_await fetch(0);
  } catch (const std::exception& e) {
    threw = true;
    log().log(std::string("_handleInit error: ") + e.what());
  }
  if (!ctx.mounted()) co_return;
  if (threw) {
    shell::Tools::showToast("权益记录刷新失败，请重试");
  } else if (api::Api::isResponseOk(answer)) {
    // A copy, because the replace mark is written into it. The mark makes the reducer start the
    // rows again from index 0 instead of appending.
    Json data = core::field::member(answer, "data");
    if (data.is_object()) {
      data["replace"] = true;
      ctx.dispatch(A::newDataLoaded(data));
      // Read after the dispatch, so the count includes the new rows. With a total of 45, the first
      // 20 rows leave the list open; with a total of 20 or less they end it.
      const auto& rows = ctx.state().bills.items;
      if (data.contains("total") && rows.size() >= totalOf(data)) {
        ctx.dispatch(A::noMoreData(true));
        // The payload is [index, flag]. A total of 0 ends the list with no rows at all, hence the
        // check before back().
        if (!rows.empty()) ctx.dispatch(ItemAction::setIsUiLast(Json::array({rows.back().index, true})));
      }
    }
  }
  // Reached by success, refusal and exception alike. The reducer turns a load that is still
  // running into a failed one, and the effect bound to false ends the pull indicator.
  if (ctx.mounted()) ctx.dispatch(A::initRequesting(false));
}

Task<void> handleLoadMore(Ctx ctx) {
  const BillListState s = ctx.state();
  // Scrolling can ask many times over while the end is near; these checks let one request through
  // and stop asking once the list is complete.
  if (s.isInitRequesting() || s.isLoadingMore() || s.noMoreData()) co_return;
  ctx.dispatch(A::loadingMore(true));
  // The number of rows held is the next offset: with 40 held, this asks for the 20 rows from
  // offset 40.
  const Json answer = co_await fetch(s.bills.items.size());
  if (!ctx.mounted()) co_return;
  // Sent before the answer is examined, so a refused or malformed answer does not leave the page
  // loading.
  ctx.dispatch(A::loadingMore(false));
  if (!api::Api::isResponseOk(answer)) co_return;
  const Json& data = core::field::member(answer, "data");
  if (!data.is_object()) co_return;
  const auto& held = ctx.state().bills.items;
  // Taken before the new rows go in, because back() would name a different row afterwards. With 20
  // rows held it is 19.
  const int lastBefore = held.empty() ? 0 : held.back().index;
  ctx.dispatch(A::newDataLoaded(data));
  if (lastBefore > 0) ctx.dispatch(ItemAction::setIsUiLast(Json::array({lastBefore, false})));
  const auto& rows = ctx.state().bills.items;
  if (data.contains("total") && rows.size() >= totalOf(data)) {
    ctx.dispatch(A::noMoreData(true));
    // When the answer brought no rows, back() is still the old last row, whose flag was cleared
    // just above; this gives it back.
    if (!rows.empty()) ctx.dispatch(ItemAction::setIsUiLast(Json::array({rows.back().index, true})));
  }
}

// Scrolling near the end asks for the next rows (a desktop has no swipe up).
// The page tells the offset and its height, not the content's: the rows'
// height is estimated low, so the next rows come early rather than late.
void scrolled(const Json& at, const Ctx& ctx) {
  if (!ctx.mounted() || !at.is_object()) return;
  const BillListState s = ctx.state();
  if (s.bills.items.empty() || s.noMoreData()) return;
  const double offset = at.value("offset", Json(0)).is_number() ? at["offset"].get<double>() : 0;
  const double viewport = at.contains("viewport") && at["viewport"].is_number() ? at["viewport"].get<double>() : 0;
  // With 20 rows this is 120 + 20 * 56 = 1240. In a viewport 600 high the condition below holds
  // from offset 40 on, as two viewports are added to the offset.
  const double end = kSummaryEstimate + static_cast<double>(s.bills.items.size()) * kRowEstimate;
  if (offset + viewport * 2 >= end) ctx.dispatch(A::loadMore());
}

Element summaryCard(const BillListState& s, const Look& look) {
  // key names a member of summaryData. An empty text shows a placeholder instead, which keeps the
  // card's layout the same before a summary has come.
  auto cell = [&](const char* label, const char* key) {
    const std::string value = core::field::text(s.summaryData, key);
    return column({text(label, {.size = 11, .color = look.mutedGrey}), gap(3),
                   text(value.empty() ? std::string("暂无") : value, {.size = 14, .weight = 500, .color = look.bodyLarge})},
                  {.cross = Align::start, .shrinkWrap = true});
  };
  auto col = [&](Elements cells, Align align) {
    return column(std::move(cells), {.cross = align, .gap = 10, .shrinkWrap = true});
  };
  return shell::card(look, row({col({cell("签到天数", "text_count_check_in"), cell("邀请人数", "text_count_invite")}, Align::start),
                               col({cell("签到获取时长", "text_total_time_check_in"), cell("邀请赠送时长", "text_total_time_invite")},
                                   Align::start),
                               col({cell("签到获取流量", "text_total_flow_check_in")}, Align::end)},
                              {.main = Align::between, .cross = Align::start}),
                     {.margin = Insets{12, 10, 12, 10}})
      .withKey("bill_summary");
}

Element billRow(const BillItem& item, const Look& look, const Ctx& ctx) {
  const Json& d = item.data;
  Elements first{text(core::field::text(d, "title"), {.size = 14, .color = look.bodyLarge, .maxLines = 1, .minSize = 11})};
  const std::string change = core::field::text(d, "vip_time_change_text");
  if (!change.empty()) {
    // Only the colour depends on the number: above 0 gets the accent, while 0, a loss or a missing
    // number is grey. The text itself comes ready from the service.
    const bool gain = core::field::number(d, "vip_time_change").value_or(0) > 0;
    first.push_back(text("(" + change + ")", {.size = 13, .color = gain ? look.accentText : look.mutedGrey}));
  }
  // Takes the width left over in the line, which pushes the time to the right edge whether or not
  // a change is shown.
  first.push_back(expanded(text(core::field::text(d, "time_insert_text"), {.size = 12, .color = look.mutedGrey, .align = "right"})));
  Elements lines{row(std::move(first), {.gap = 4}), gap(4),
                 text(core::field::text(d, "description"), {.size = 12, .color = look.mutedGrey, .maxLines = item.showDetail ? 199 : 2,
                                                 .ellipsis = true})};
  const std::string order = core::field::text(d, "order_id_text");
  if (!order.empty()) lines.push_back(text(order, {.size = 12, .color = look.mutedGrey}));
  // The corners follow from the row's place, so isUiLast has to be right for the last row, and for
  // no other, for the group to look closed.
  const Corners corners = shell::RadiusCss::listItemByState({.index = item.index, .isUiLast = item.isUiLast});
  auto tile = container({.padding = Insets::symmetric(14, 10), .margin = Insets::symmetric(12, 0), .fill = look.card,
                         .radius = corners},
                        column(std::move(lines), {.cross = Align::stretch}))
                  .onTap([ctx, i = item.index] { ctx.dispatch(ItemAction::toggleDetail(i)); })
                  .withKey("bill_" + std::to_string(item.index))
                  .set("uiLast", item.isUiLast);
  // Each row but the first draws the divider above itself, so none is left hanging below the last
  // row.
  if (item.index == 0) return tile;
  return column({divider(look.divider, 0.5, Insets::symmetric(12, 0)), std::move(tile)},
                {.cross = Align::stretch, .shrinkWrap = true});
}

Element view(const BillListState& s, const Ctx& ctx, ViewService<BillListState>&) {
  const Look& look = shell::UiTheme::of(ctx.runtime());
  shell::AppBarOptions bar{.title = "权益记录", .onBack = [ctx] { shell::RouteNavigator::back(ctx.navigator()); }};
  Element barElement = shell::appBar(look, bar);
  // The entry depends on a flag that def() connects to the state. The button is laid over the
  // finished bar, so the bar itself is the same with and without it.
  if (s.flowRecordsEntry) {
    barElement = stack({barElement, positioned({.top = 8, .right = 8},
                                               textButton("流量记录",
                                                          [ctx] { shell::RouteNavigator::jump(ctx.navigator(), "/user/flow-records"); },
                                                          {.size = 14, .color = look.accentText})
                                                   .withKey("bill_flow_records"))},
                       Align::stretch);
  }
  auto body = shell::pagedList<BillItem>(
      look, s.bills, [&](const BillItem& item, std::size_t) { return billRow(item, look, ctx); },
      {.onRefresh = [ctx] { ctx.dispatch(A::initRequest()); },
       .onLoadMore = [ctx] { ctx.dispatch(A::loadMore()); },
       .key = "bill_list",
       .reloadText = "暂无数据",
       .header = summaryCard(s, look),
       .onScroll = [ctx](const Json& at) { scrolled(at, ctx); },
       .refreshHeader = RefreshHeader{.pull = "下拉刷新", .release = "释放更新", .refreshing = "更新中…", .completed = "完成更新"}});
  return shell::pageScaffold(look, std::move(barElement), std::move(body), "user_bill");
}

// The line the page logs as it takes new rows (none when it takes none).
void logNewData(const BillListState& before, const Json& map) {
  // The same test that reduceNewDataLoaded starts with, so an answer the reducer ignores leaves no
  // line in the log.
  if (!map.is_object() || !map.contains("total") || !map.contains("rows")) return;
  const Json& rows = map["rows"];
  if (!rows.is_array() || rows.empty()) return;
  // With 20 rows in before and 20 arriving, currentLen is logged as 40, or as 20 when the answer
  // replaces the list.
  const std::size_t kept = map.value("replace", false) ? 0 : before.bills.items.size();
  reducerLog().log("_onNewDataLoaded, newItemStates.length: " + std::to_string(rows.size()) +
                   ", currentLen: " + std::to_string(rows.size() + kept) + ", backendTotal: " + map["total"].dump());
}

}  // namespace

// Takes one answer into the state. Without both total and rows the state comes back unchanged;
// with replace the new rows take the place of the held ones, otherwise they are appended.
BillListState reduceNewDataLoaded(BillListState s, const Json& map) {
  if (!map.is_object() || !map.contains("total") || !map.contains("rows")) return s;
  const bool replace = map.value("replace", false);
  const Json& total = map["total"];
  // A total that is not an integer is kept as unknown, not as 0.
  s.total = total.is_number_integer() ? std::optional<std::int64_t>(total.get<std::int64_t>()) : std::nullopt;
  const Json& summary = core::field::member(map, "summary");
  // A summary not marked as new is ignored, so the card keeps its earlier values while further
  // pages arrive.
  if (core::field::isTrue(summary, "data_is_new")) s.summaryData = summary;
  const Json& rows = map["rows"];
  // Numbering goes on from the rows held: after 20 rows, the next page gets 20 to 39. toggleDetail
  // and setIsUiLast find a row by this number, so it has to be unique in the list.
  const std::size_t held = replace ? 0 : s.bills.items.size();
  std::vector<BillItem> page;
  if (rows.is_array()) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      page.push_back(BillItem{.index = static_cast<int>(held + i), .data = rows[i], .showDetail = false,
                              .isUiLast = i + 1 == rows.size()});
    }
  }
  if (page.empty()) {
    // No rows: a first page still replaces what was held.
    if (replace) s.bills = s.bills.pageLoaded(1, {}, true);
    return s;
  }
  // Done before the append, while back() is still the old last row; otherwise a rounded end would
  // remain in the middle of the list.
  if (!replace && !s.bills.items.empty()) s.bills.items.back().isUiLast = false;
  // The end is marked by noMoreData, which the effects send.
  s.bills = s.bills.pageLoaded(replace ? 1 : s.bills.nextPage(), std::move(page), true);
  return s;
}

std::shared_ptr<const PageDef<BillListState>> UserBillListPage::def() {
  // Built once, on the first call, and shared by every page made from it. Nothing belonging to a
  // single page may be captured here; it goes into the state.
  static const auto d = [] {
    auto def = std::make_shared<PageDef<BillListState>>();
    def->initState = [](const Json&) {
      BillListState s;
      s.bills.status = shell::LoadStatus::idle;  // the init effect starts the first load
      return s;
    };
    shell::connectFlag(*def, &BillListState::flowRecordsEntry, "mine_flow_records");
    def->reducer
        // A load that ends without its page failed; the rows stay.
        .on(A::initRequesting,
            [](BillListState s, bool b) {
              if (b) {
                s.bills = s.bills.beginRefresh();
              } else if (s.bills.loading()) {
                // Reached only if no page came in and ended the load first.
                s.bills = s.bills.pageFailed("");
              }
              return s;
            })
        .on(A::loadingMore,
            [](BillListState s, bool b) {
              if (b) {
                s.bills = s.bills.beginLoadMore();
              } else if (s.bills.loading()) {
                s.bills = s.bills.pageFailed("");
              }
              return s;
            })
        .on(A::noMoreData,
            [](BillListState s, bool b) {
              // false changes nothing here; only true marks the end.
              if (b) s.bills.status = shell::LoadStatus::noMore;
              return s;
            })
        .on(A::newDataLoaded, reduceNewDataLoaded)
        .on(ItemAction::toggleDetail,
            [](BillListState s, int i) {
              for (auto& item : s.bills.items) {
                // Each row opens and closes by itself, and the others keep their state.
                if (item.index == i) item.showDetail = !item.showDetail;
              }
              return s;
            })
        .on(ItemAction::setIsUiLast, [](BillListState s, const Json& p) {
          // Takes exactly [integer, boolean], such as [19, false]. Anything else is ignored, as is
          // an index no row has.
          if (!p.is_array() || p.size() != 2 || !p[0].is_number_integer() || !p[1].is_boolean()) return s;
          for (auto& item : s.bills.items) {
            if (item.index == p[0].get<int>()) item.isUiLast = p[1].get<bool>();
          }
          return s;
        });
    def->effect
        // What the page logs as it takes each value.
        .then(A::initRequesting,
              [](bool b, const Ctx& ctx) {
                reducerLog().log("_onIsInitRequesting, isInitRequesting: " + std::string(b ? "true" : "false"));
                // Ends the pull indicator after a success and a failure alike; without it a pull
                // would keep spinning.
                if (!b) ctx.state().bills.refresh->refreshCompleted();
              })
        .then(A::newDataLoaded, [](const Json& map, const Ctx& ctx) { logNewData(ctx.state(), map); })
        .then(A::loadingMore,
              [](bool b, const Ctx&) {
                reducerLog().log("_onIsLoadingMore, isLoadingMore: " + std::string(b ? "true" : "false"));
              })
        .then(A::noMoreData,
              [](bool b, const Ctx&) {
                reducerLog().log("_onNoMoreData, noMoreData: " + std::string(b ? "true" : "false"));
              })
        .on(lifecycle::init, [](Action, Ctx ctx) -> Task<void> { co_await handleInit(std::move(ctx)); })
        .on(A::initRequest, [](Ctx ctx) -> Task<void> { co_await handleInit(std::move(ctx)); })
        .on(A::loadMore, [](Ctx ctx) -> Task<void> { co_await handleLoadMore(std::move(ctx)); });
    def->view = view;
    return def;
  }();
  return d;
}

// Each call makes a page of its own from the shared definition.
PagePtr UserBillListPage::make(const Json& params) { return pageFactory<BillListState>(def())(params); }

}  // namespace zvk::screens
