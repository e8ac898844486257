/*
 * Loads the account's traffic by day with one GET and shows it as a list of panels that open and
 * close on a tap. The effect handleInit makes the request and dispatches its outcome, the reducers
 * turn those actions into state, and the view draws that state and sends taps back as actions.
 * Page init, reassemble and the initRequest action, which the list's onRefresh sends, run the same
 * handler. initRequesting(false) has to come before newDataLoaded: the first marks a list that is
 * still loading as failed, the second then puts the answer in its place.
 */
#include "screens/user/flow_records_page.h"

#include <cstdio>

#include "api/api.h"
#include "core/log/logger.h"
#include "core/util/json_fields.h"
#include "shell/routes/navigation.h"
#include "shell/theme.h"
#include "shell/widgets/css.h"
#include "shell/widgets/screen_pieces.h"
#include "shell/widgets/static_widget.h"

namespace zvk::screens {

using namespace ui;
using shell::Look;
using S = FlowRecordsState;
using Ctx = Context<S>;
namespace A = FlowRecordsAction;

namespace {

// Whatever is not a JSON number, null and strings included, counts as 0, where get<double>() would
// throw on it.
double number(const Json& v) { return v.is_number() ? v.get<double>() : 0; }

core::Logger& reducerLog() { return core::Logger::get("/user/flow_records/reducer"); }

// The payload is only logged: whichever action starts the load, the request is the same and
// carries no parameters.
Task<void> handleInit(Action a, Ctx ctx) {
  core::Logger::get("/user/flow_records/effect")
      .log("_handleInit, payload: " + (a.payload.is_null() ? std::string("null") : a.payload.dump()));
  ctx.dispatch(A::initRequesting(true));
  const Json reply = co_await api::Api::invokeRequest("GET", "/user/flow/get-overall-record");
  ctx.dispatch(A::initRequesting(false));
  // After a refused reply nothing more is dispatched, so the list keeps the failed state that the
  // action above gave it. A reply without "data" passes on an empty object.
  if (api::Api::isResponseOk(reply)) ctx.dispatch(A::newDataLoaded(reply.value("data", Json::object())));
}

// From 1 GB up an amount stands out, with the caller's size and weight 500; below that it is drawn
// at 13 and weight 400. The raw number decides, not the printed text: with emphasisSize 16, 2.5 is
// drawn at 16, while 0.999 stays small although it reads "1.00GB".
Element amount(const Json& gb, double emphasisSize) {
  const bool big = number(gb) >= 1;
  return text(flowGbText(gb), {.size = big ? emphasisSize : 13, .weight = big ? 500 : 400,
                               .color = shell::devicePlatform::trafficAmber});
}

// The index is the day's place in the state's list. It names the panel's key and is the payload of
// its toggle, so it must match the order the reducer sees.
Element dayPanel(const Json& day, int index, bool last, const Ctx& ctx, const Look& look) {
  // Json::value throws on anything but an object, hence the is_object checks here and below. A
  // malformed day gets an empty list, and a top_list of another type counts as 0 records.
  const Json records = day.is_object() ? day.value("top_list", Json::array()) : Json::array();
  const std::size_t n = records.is_array() ? records.size() : 0;
  auto header = padding(Insets::symmetric(14, 12),
                        row({expanded(text(core::field::string(day, "date_text"), {.size = 14, .weight = 500, .color = look.bodyLarge})),
                             amount(day.is_object() ? day.value("total_GB", Json()) : Json(), 16), gap(10),
                             text(std::to_string(n) + "条记录", {.size = 12, .color = look.mutedGrey})}));
  Elements lines;
  if (records.is_array()) {
    for (const auto& r : records) {
      lines.push_back(padding(Insets::symmetric(14, 6),
                              row({expanded(text(core::field::string(r, "date_time"), {.size = 12, .color = look.mutedGrey})),
                                   expanded(amount(r.is_object() ? r.value("flow_GB", Json()) : Json(), 13)),
                                   expanded(text(core::field::string(r, "node_name"), {.size = 12, .color = look.bodyLarge, .maxLines = 1,
                                                                         .ellipsis = true}))})));
    }
  }
  // The flag lives in the day's own JSON. A new answer replaces the days and the flags with them,
  // so a panel opened by hand stays open only until the next load.
  const bool open = core::field::isTrue(day, "is_expanded");
  // The callback holds its own copy of ctx, since it runs long after this call has returned.
  auto panel = expansionPanel(std::move(header), column(std::move(lines), {.cross = Align::stretch, .shrinkWrap = true}),
                              open, [ctx, index] { ctx.dispatch(A::toggleTitleExpand(index)); }, {.durationMs = 500})
                   .withKey("day_" + std::to_string(index));
  // The days read as one card: rounded at its ends, a divider between.
  Elements parts;
  // The divider goes above a day, not below it, so three days get two dividers and the card has
  // none at its top edge.
  if (index > 0) parts.push_back(divider(look.divider, 0.6));
  parts.push_back(std::move(panel));
  // Only the last day has a bottom margin; the 0 between the others lets their containers touch.
  return container({.margin = Insets{16, 0, 16, last ? 12.0 : 0.0}, .fill = look.card,
                    .radius = shell::RadiusCss::listItemByState({.index = index, .isUiLast = last})},
                   column(std::move(parts), {.cross = Align::stretch, .shrinkWrap = true}));
}

Element view(const S& s, const Ctx& ctx, ViewService<S>&) {
  core::Logger::get("/user/flow_records/view").log("重构: 流量记录");
  const Look& look = shell::UiTheme::of(ctx.runtime());
  const std::size_t count = s.days.items.size();
  // After a failed load the list shows reloadText, and a tap on it calls onRefresh, which leads
  // back to handleInit. The last day is found by i + 1 == count: of 3 days it is the one with i =
  // 2.
  auto area = shell::pagedList<Json>(
      look, s.days,
      [&](const Json& day, std::size_t i) { return dayPanel(day, static_cast<int>(i), i + 1 == count, ctx, look); },
      {.onRefresh = [ctx] { ctx.dispatch(A::initRequest()); },
       .key = "flow_days",
       .reloadText = "暂无数据",
       .pull = false,
       .footer = false});
  auto bar = shell::appBar(look, {.title = "流量记录", .onBack = [ctx] { shell::RouteNavigator::back(ctx.navigator()); }});
  return shell::pageScaffold(
      look, std::move(bar),
      column({expanded(std::move(area)), padding({16, 0, 16, 16}, shell::StaticWidget::informationTextBox(s.hintText, ctx.runtime()))},
             {.cross = Align::stretch}),
      "flow_records");
}

}  // namespace

// A value that is not a number reads "0.00GB". snprintf cuts a very long number to fit the buffer
// and does not write past its end.
std::string flowGbText(const Json& value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.2fGB", number(value));
  return buffer;
}

// The definition is built on the first call and shared by the pages made later, so its handlers
// must keep nothing of a single page in themselves; that belongs in the state.
std::shared_ptr<const PageDef<S>> UserFlowRecordsPage::def() {
  static const auto d = [] {
    auto def = std::make_shared<PageDef<S>>();
    def->initState = [](const Json&) {
      S s;
      s.days.status = shell::LoadStatus::idle;  // the init effect starts the load
      return s;
    };
    def->reducer
        // The request ends before its answer is taken: a load left
        // without its days failed, and an answer replaces the days.
        .on(A::initRequesting, [](S s, bool on) {
          if (on) {
            s.days = s.days.beginRefresh();
          } else if (s.days.loading()) {
            // A successful request passes through here as well, because its answer is dispatched
            // only after this action.
            s.days = s.days.pageFailed("");
          }
          return s;
        })
        .on(A::newDataLoaded, [](S s, const Json& data) {
          s.hintText = core::field::string(data, "hint_text");
          const Json& days = core::field::member(data, "daily_data");
          std::vector<Json> rows;
          // A daily_data that is missing or not an array leaves rows empty: the load still counts
          // as done, with no days.
          if (days.is_array()) rows.assign(days.begin(), days.end());
          // beginRefresh() is needed again here, because initRequesting(false) has just ended the
          // load as failed; pageLoaded then stores the rows as page 1.
          s.days = s.days.beginRefresh().pageLoaded(1, std::move(rows), false);
          return s;
        })
        .on(A::toggleTitleExpand, [](S s, int index) {
          auto& days = s.days.items;
          // An index outside the current list, or a day that is not an object, changes nothing. A
          // list that has become shorter since the tap is therefore no danger to the access below.
          if (index >= 0 && static_cast<std::size_t>(index) < days.size() && days[index].is_object()) {
            Json& day = days[index];
            day["is_expanded"] = !core::field::isTrue(day, "is_expanded");
          }
          return s;
        });
    def->effect
        // What the page logs as it takes each value.
        .then(A::initRequesting,
              [](bool on, const Ctx&) {
                reducerLog().log(std::string("_onIsInitRequesting, isInitRequesting: ") + (on ? "true" : "false"));
              })
        .then(A::newDataLoaded,
              [](const Json& data, const Ctx&) { reducerLog().log("_onNewDataLoaded, data: " + data.dump()); })
        .then(A::toggleTitleExpand,
              [](int index, const Ctx&) { reducerLog().log("_onToggleTitleExpand, data: " + std::to_string(index)); })
        .on(lifecycle::init, handleInit)
        .on(lifecycle::reassemble, handleInit)
        .on(std::string(A::initRequest.name), handleInit);
    def->view = view;
    return def;
  }();
  return d;
}

PagePtr UserFlowRecordsPage::make(const Json& params) { return pageFactory<S>(def())(params); }

}  // namespace zvk::screens
