#include "screens/user/flow_records_page.h"

#include <cstdio>

#include "api/api.h"
#include "core/log/logger.h"
#include "screens/user/account/account_pieces.h"
#include "shell/routes/navigation.h"
#include "shell/theme.h"
#include "shell/widgets/screen_pieces.h"
#include "shell/widgets/static_widget.h"

namespace zvk::screens {

using namespace ui;
using shell::Look;
using S = FlowRecordsState;
using Ctx = Context<S>;
namespace A = FlowRecordsAction;

namespace {

double number(const Json& v) { return v.is_number() ? v.get<double>() : 0; }

core::Logger& reducerLog() { return core::Logger::get("/user/flow_records/reducer"); }

Task<void> handleInit(Action a, Ctx ctx) {
  core::Logger::get("/user/flow_records/effect")
      .log("_handleInit, payload: " + (a.payload.is_null() ? std::string("null") : a.payload.dump()));
  ctx.dispatch(A::initRequesting(true));
  const Json reply = co_await api::Api::invokeRequest("GET", "/user/flow/get-overall-record");
  ctx.dispatch(A::initRequesting(false));
  if (api::Api::isResponseOk(reply)) ctx.dispatch(A::newDataLoaded(reply.value("data", Json::object())));
}

Element amount(const Json& gb, double emphasisSize) {
  const bool big = number(gb) >= 1;
  return text(flowGbText(gb), {.size = big ? emphasisSize : 13, .weight = big ? 500 : 400,
                               .color = shell::devicePlatform::trafficAmber});
}

Element dayPanel(const Json& day, int index, const Ctx& ctx, const Look& look) {
  const Json records = day.is_object() ? day.value("top_list", Json::array()) : Json::array();
  const std::size_t n = records.is_array() ? records.size() : 0;
  auto header = padding(Insets::symmetric(14, 12),
                        row({expanded(text(account::textAt(day, "date_text"), {.size = 14, .weight = 500, .color = look.bodyLarge})),
                             amount(day.is_object() ? day.value("total_GB", Json()) : Json(), 16), gap(10),
                             text(std::to_string(n) + "条记录", {.size = 12, .color = look.mutedGrey})}));
  Elements lines;
  if (records.is_array()) {
    for (const auto& r : records) {
      lines.push_back(padding(Insets::symmetric(14, 6),
                              row({expanded(text(account::textAt(r, "date_time"), {.size = 12, .color = look.mutedGrey})),
                                   expanded(amount(r.is_object() ? r.value("flow_GB", Json()) : Json(), 13)),
                                   expanded(text(account::textAt(r, "node_name"), {.size = 12, .color = look.bodyLarge, .maxLines = 1,
                                                                         .ellipsis = true}))})));
    }
  }
  const bool open = day.is_object() && day.value("is_expanded", Json()).is_boolean() && day["is_expanded"].get<bool>();
  return expansionPanel(std::move(header), column(std::move(lines), {.cross = Align::stretch, .shrinkWrap = true}), open,
                        [ctx, index] { ctx.dispatch(A::toggleTitleExpand(index)); }, {.durationMs = 500})
      .withKey("day_" + std::to_string(index));
}

Element view(const S& s, const Ctx& ctx, ViewService<S>&) {
  core::Logger::get("/user/flow_records/view").log("重构: 流量记录");
  const Look& look = shell::UiTheme::of(ctx.runtime());
  Element area = sizedBox(0, 0);
  const Json& days = *s.dailyData;
  if (!days.is_array() || days.empty()) {
    area = s.isInitRequesting ? shell::StaticWidget::centerLoadingWidget()
                              : shell::StaticWidget::centerButtonReloadWidget("暂无数据", [ctx] { ctx.dispatch(A::initRequest()); });
  } else {
    Elements panels;
    for (std::size_t i = 0; i < days.size(); ++i) {
      if (!panels.empty()) panels.push_back(divider(look.divider, 0.6));
      panels.push_back(dayPanel(days[i], static_cast<int>(i), ctx, look));
    }
    area = list({shell::card(look, column(std::move(panels), {.cross = Align::stretch, .shrinkWrap = true}), {.padding = {}})},
                {.scrollbar = true});
  }
  auto bar = shell::appBar(look, {.title = "流量记录", .onBack = [ctx] { shell::RouteNavigator::back(ctx.navigator()); }});
  return shell::pageScaffold(
      look, std::move(bar),
      column({expanded(std::move(area)), padding({16, 0, 16, 16}, shell::StaticWidget::informationTextBox(s.hintText, ctx.runtime()))},
             {.cross = Align::stretch}),
      "flow_records");
}

}  // namespace

std::string flowGbText(const Json& value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.2fGB", number(value));
  return buffer;
}

std::shared_ptr<const PageDef<S>> UserFlowRecordsPage::def() {
  static const auto d = [] {
    auto def = std::make_shared<PageDef<S>>();
    def->initState = [](const Json&) { return S{}; };
    def->reducer
        .on(A::initRequesting, [](S s, bool on) {
          s.isInitRequesting = on;
          return s;
        })
        .on(A::newDataLoaded, [](S s, const Json& data) {
          s.hintText = account::textAt(data, "hint_text");
          const Json days = data.is_object() ? data.value("daily_data", Json()) : Json();
          s.dailyData = std::make_shared<Json>(days.is_array() ? days : Json::array());
          return s;
        })
        .on(A::toggleTitleExpand, [](S s, int index) {
          auto days = std::make_shared<Json>(*s.dailyData);
          if (index >= 0 && static_cast<std::size_t>(index) < days->size() && (*days)[index].is_object()) {
            Json& day = (*days)[index];
            const bool open = day.value("is_expanded", Json()).is_boolean() && day["is_expanded"].get<bool>();
            day["is_expanded"] = !open;
          }
          s.dailyData = std::move(days);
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
