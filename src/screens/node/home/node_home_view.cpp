// The node list's view: the app bar, the announcement strip, and the body
// (a spinner, the empty notice, or the list with its search bar and footer).
#include <memory>
#include <set>

#include "api/global_data/home_load_status.h"
#include "core/util/text.h"
#include "screens/node/home/daily_check_in.h"
#include "screens/node/home/node_group_header.h"
#include "screens/node/home/node_home_actions.h"
#include "screens/node/home/node_home_page.h"
#include "screens/node/home/node_item.h"
#include "shell/home/scaffold_actions.h"
#include "shell/widgets/intl_text.h"
#include "shell/node_labels.h"
#include "shell/theme.h"
#include "shell/widgets/css.h"
#include "shell/widgets/home_empty_notice.h"
#include "shell/widgets/static_widget.h"

namespace zvk::screens {

using namespace ui;
using shell::Look;
using State = appdata::ProxyConnectionState;
using Ctx = Context<NodeHomeState>;
namespace A = node::NodeHomeAction;

namespace {

// Counts only the JSON boolean true as on: a missing key, null, 1 or "true" all read as off. The
// contains check has to come before the lookup, because indexing a const object with an absent key
// is undefined.
bool switchOn(const Json& visible, const char* key) {
  return visible.is_object() && visible.contains(key) && visible[key] == true;
}

// A background reload counts as live, so the bar keeps the node's name in place of the logo while
// it runs.
bool live(State s) { return s == State::connected || s == State::backgroundReload; }

// Two states feed the bar: s.shown picks the title and the status word, while s.connection alone
// colours the probe icon, so the two can differ for a while.
Element appBar(const NodeHomeState& s, const Look& look, const Ctx& ctx) {
  Element title = gap(0);
  if (live(s.shown)) {
    // Anything but an object becomes an empty one, so the lookups below find no name and print an
    // empty title. The local copy must outlive the flag call, which takes its address.
    const Json node = s.activeNode.is_object() ? s.activeNode : Json::object();
    Elements cells;
    // The comma operator keeps both pushes under the if: without a flag there is no gap either,
    // and the name starts at the left edge.
    if (auto flag = shell::StaticWidget::getNodeFlagIcon(&node, 21)) cells.push_back(*flag), cells.push_back(gap(6));
    cells.push_back(text(node.contains("name") && node["name"].is_string() ? node["name"].get<std::string>() : "",
                         {.size = 18, .weight = 600, .color = look.appBarForeground, .maxLines = 1, .ellipsis = true})
                        .withKey("node_bar_title"));
    title = row(std::move(cells), {.shrinkWrap = true});
  } else {
    const char* logo = look.dark ? "assets/images/index_logo_dark.png" : "assets/images/index_logo.png";
    title = image(ImageSource::asset(logo),
                  {.height = 35, .placeholder = text("泽卡罗", {.size = 20, .weight = 800, .color = look.brandAccent})})
                .withKey("node_bar_logo");
  }
  const auto [status, tone] = nodeHomeStatusText(s.shown, s.tun);
  // Handlers here capture ctx by value, since they run after this function has returned and its
  // reference parameter may be gone.
  Element selector =
      button(row({column({text(shell::ProxyMode::parseName(s.proxyMode), {.size = 12, .weight = 800, .color = look.appBarForeground})
                              .withKey("node_mode_name"),
                          text(status, {.size = 10, .color = tone}).withKey("node_status")},
                         {.cross = Align::end, .shrinkWrap = true}),
                  icon("down", 16, look.appBarForeground)},
                 {.gap = 2, .shrinkWrap = true}),
             [ctx] { ctx.dispatch(A::openProxyModes()); })
          .withKey("node_mode_selector");
  // The left group is wrapped in expanded and takes the width that the mode selector and the
  // settings button leave, which keeps those two at the right edge.
  return container(
      {.height = 56, .padding = Insets{16, 0, 8, 0}, .fill = look.appBarBackground},
      row({expanded(row({std::move(title), gap(6),
                         button(icon("network", 20, live(s.connection) ? shell::tone::connectedGreen : look.mutedGrey)
                                    .withKey("node_probe_icon"),
                                [ctx] { ctx.dispatch(A::openProbe()); })
                             .tooltip("连接探测")
                             .withKey("node_probe")},
                        {.shrinkWrap = true})),
           std::move(selector), gap(4),
           iconButton("settings", [ctx] { ctx.dispatch(A::openSettings()); }, 20, look.appBarForeground, "设置")
               .withKey("node_settings")}));
}

// Returns nullopt instead of an empty element, so nodeHomeView adds no part and the body gets the
// strip's 30 units of height.
std::optional<Element> announcementStrip(const NodeHomeState& s, const Look& look, const Ctx& ctx) {
  if (!switchOn(s.visible, "node_top_announcement")) return std::nullopt;
  // The type is tested first because get<double> throws on a non-number; a count sent as a string
  // therefore hides the strip.
  if (!s.unreadCount.is_number() || s.unreadCount.get<double>() <= 0) return std::nullopt;
  if (!s.announcement.is_object() || !s.announcement.contains("concat_text") || s.announcement["concat_text"].is_null())
    return std::nullopt;
  // Text that is not a string is shown as its JSON, so the number 42 scrolls by as "42".
  const Json& concat = s.announcement["concat_text"];
  const std::string line = concat.is_string() ? concat.get<std::string>() : concat.dump();
  // Without a runtime the layout assumes a width of 480, which makes the marquee gap 480 / 5 = 96
  // and the left padding 480 * 0.07 = 33.6.
  const double width = ctx.runtime() ? ctx.runtime()->metrics().width : 480;
  // Counts code points, not bytes: 60 Chinese characters take 180 bytes in UTF-8 but still scroll
  // at 20. Only from 101 characters on is the speed 40.
  const double speed = core::text::codePointCount(line) > 100 ? 40 : 20;
  Element strip = marquee(line, {.size = 13, .color = look.brandAccent},
                          {.velocity = speed, .pauseMs = 0, .gap = width / 5});
  return container({.height = 30, .padding = Insets{width * 0.07, 0, 0, 0}, .fill = look.scaffoldBackground,
                    .align = Align::center},
                   button(std::move(strip), [ctx] { ctx.dispatch(shell::NodeAction::pressAnnouncementMessage()); })
                       .tooltip(shell::IntlText::tapOrClick(ctx.runtime()) + "查看未读消息")
                       .withKey("node_announcement"))
      .withKey("node_announcement_strip");
}

// An active structured filter shows twice, in the icon's colour and in a dot laid over the corner
// of the 36 by 36 box. The search keyword has its own field and is not consulted here.
Element filterButton(const node::NodeState& s, const Look& look, const Ctx& ctx) {
  const bool on = s.hasStructuredFilter();
  Elements layers{container({.width = 36, .height = 36, .align = Align::center},
                            icon("filter", 20, on ? look.brandAccent : look.mutedGrey).withKey("node_filter_state"))};
  if (on)
    layers.push_back(positioned({.top = 6, .right = 6},
                                container({.width = 7, .height = 7, .fill = look.brandAccent, .circle = true})
                                    .withKey("node_filter_dot")));
  return button(stack(std::move(layers)), [ctx] { ctx.dispatch(A::openFilters()); })
      .tooltip("筛选节点")
      .withKey("node_filter");
}

// The field works on the controller held in the state and reports each edit as a keyword action.
// The figures beside it are visible over total nodes, such as "12/340". Its height, 4 + 36 + 8 =
// 48, is repeated in the list's extentOf.
Element searchBar(const node::NodeState& s, const Look& look, const Ctx& ctx) {
  auto field = textField(s.searchController,
                         {.hint = "搜索节点...", .clearButton = true, .style = {.size = 14}, .height = 36},
                         [ctx](const std::string& text) { ctx.dispatch(A::updateSearchKeyword(text)); });
  return padding({16, 4, 12, 8},
                 row({expanded(field.withKey("node_search")), gap(8), icon("storage", 14, look.mutedGrey), gap(2),
                      text(std::to_string(s.visibleNodeCount()) + "/" + std::to_string(s.totalNodeCount()),
                           {.size = 12, .color = look.mutedGrey})
                          .withKey("node_count"),
                      gap(2), filterButton(s, look, ctx)}));
}

// Both buttons depend on service switches. With neither on, a plain gap under the same key still
// leaves room below the last row.
Element footer(const NodeHomeState& s, const Look& look, const Ctx& ctx) {
  Elements items;
  if (switchOn(s.visible, "global_check_in")) items.push_back(node::dailyCheckInButton(look, ctx.runtime()));
  if (switchOn(s.visible, "node_need_more"))
    items.push_back(textButton("更多节点", [ctx] { ctx.dispatch(node::NodeAction::pressNeedMoreNode()); },
                               {.size = 13, .color = look.successGreen})
                        .withKey("node_need_more"));
  if (items.empty()) return gap(60).withKey("node_footer");
  return padding({0, 10, 0, 60}, row(std::move(items), {.main = Align::evenly})).withKey("node_footer");
}

// Shared by the full list and the empty filter result, so both can be pulled to refresh and both
// carry the key node_list.
Element refreshing(const NodeHomeState& s, const Ctx& ctx, Element list) {
  return pullToRefresh(s.refresh, [ctx] { ctx.dispatch(node::NodeAction::pullToRefresh()); }, std::move(list),
                       shell::RefreshLoadingCss::withServerTime())
      .withKey("node_list");
}

// The order of the tests decides what shows: reloading, then no nodes at all, then none left by
// the filters, then the rows. st.list is dereferenced at once and must be set.
Element body(const NodeHomeState& st, const Look& look, const Ctx& ctx) {
  const node::NodeState& s = *st.list;
  // Comes before the empty test, so a reload that starts without data shows the spinner and not
  // the empty notice.
  if (st.netReloading) return shell::StaticWidget::centerLoadingWidget().withKey("node_reloading");
  const auto signIn = [ctx] { ctx.dispatch(A::signIn()); };
  // Missing groups, a value that is not an array and an empty array are treated alike. Groups that
  // exist but hold no node are caught by the total count on the next line.
  const bool noGroups = !st.groups || !st.groups->is_array() || st.groups->empty();
  if (noGroups || s.totalNodeCount() == 0) return shell::HomeEmptyNotice::page(ctx.runtime(), api::HomeSection::nodes, signIn);
  // Nodes exist here, but none passes the filters. The search bar stays in the list so that the
  // keyword can still be changed, and the button opens the filter sheet.
  if (s.filteredGroups.empty()) {
    return refreshing(
        st, ctx,
        list({searchBar(s, look, ctx), gap(56),
              center(column({icon("search_off", 40, look.mutedGrey), gap(8),
                             text("无匹配节点", {.size = 14, .color = look.mutedGrey}), gap(12),
                             shell::StaticWidget::gradientCupertinoButton(
                                 "调整筛选条件", {.btnFontSize = 14, .height = 36,
                                                  .onPressed = [ctx] { ctx.dispatch(A::openFilters()); },
                                                  .width = 140, .look = ctx.runtime()})
                                 .withKey("node_adjust_filters")},
                            {.shrinkWrap = true}))
                  .withKey("node_filter_empty")},
             {.scrollbar = true, .scrollbarThickness = 10}));
  }
  // The list calls its builder and extentOf after this function has returned, so both work on a
  // snapshot. Sharing one const vector keeps their indexes in step and makes copying the lambdas
  // cheap.
  const auto rows = std::make_shared<const std::vector<node::FlatRow>>(s.flatList);
  // Also a snapshot: a row's star changes to the spinner only when the view is built again with a
  // new set.
  const auto collecting = std::make_shared<const std::set<std::int64_t>>(st.collecting);
  const bool knowMore = switchOn(st.visible, "node_know_more");
  // Built once here and copied out by the builder, because the state reference s is not captured.
  auto searchRow = searchBar(s, look, ctx);
  auto footerRow = footer(st, look, ctx);
  // look is a reference parameter, but capturing it by copy stores the Look itself, so rows built
  // later do not depend on the theme object.
  return refreshing(
      st, ctx,
      lazyList(
          rows->size() + 2,
          [rows, collecting, searchRow, footerRow, knowMore, look, ctx](std::size_t i) -> Element {
            // Index 0 is the search bar, 1 to n are the flat rows and n + 1 is the footer. With
            // three rows the list has five entries, the footer at 4, and entry 2 is (*rows)[1].
            if (i == 0) return searchRow;
            if (i == rows->size() + 1) return footerRow;
            const auto& r = (*rows)[i - 1];
            if (const auto* h = std::get_if<node::GroupHeaderState>(&r))
              return node::groupHeader(*h, look, ctx.runtime(), knowMore).withKey("group_row_" + std::to_string(i));
            const auto& item = std::get<node::ItemState>(r);
            // A row without a node gets id 0.
            const std::int64_t id = item.node ? shell::nodeIdOf(*item.node) : 0;
            auto changed = [ctx] { ctx.dispatch(A::rowsChanged()); };
            // The handlers hold their own copy of the item, whose node pointer is shared, so a
            // delay or favourite written by a press lands in the node the list also reads.
            node::ItemRowHandlers handlers{
                .onTap =
                    [ctx, item, changed] {
                      node::pressItem(item, {.broadcast = [ctx](Action a) { ctx.broadcast(a); },
                                             .changed = changed,
                                             .spawn = [ctx](Task<void> t) { ctx.spawn(std::move(t)); }});
                    },
                .onStar =
                    [ctx, item, id, changed] {
                      // This callback hides the outer set of the same name; it sends [id, on] to
                      // mark the start and the end of the request.
                      auto collecting = [ctx, id](bool on) { ctx.dispatch(A::netCollectingItem(Json::array({id, on}))); };
                      ctx.spawn(node::toggleFavourite(item, collecting, changed), "node.home.collect");
                    }};
            return padding({16, 0, 16, 0}, node::itemRow(item, collecting->count(id) > 0, look, std::move(handlers)))
                .withKey("node_row_" + std::to_string(i));
          },
          // Windowed: a service may hand out thousands of nodes, and every latency
          // figure redraws the list.
          {.scrollbar = true,
           .scrollbarThickness = 10,
           .controller = st.scroll,
           .extentOf = [rows](std::size_t i) -> double {
             // These heights must match what the builder returns, or scrolling and the rows drift
             // apart: the search bar is 48, and a node row is 50 plus a divider of 1, which the
             // last row of a group lacks. Change itemRow or searchBar and this together.
             if (i == 0) return 48;
             if (i == rows->size() + 1) return 90;
             const auto& r = (*rows)[i - 1];
             if (std::holds_alternative<node::GroupHeaderState>(r)) return 45;
             return std::get<node::ItemState>(r).isLast ? 50 : 51;
           }})
          .withKey("node_rows"));
}

}  // namespace

// States without a case keep the grey starting word. The TUN suffix is added to whichever word was
// chosen, so connected with TUN on gives "已连接(TUN)".
std::pair<std::string, Color> nodeHomeStatusText(State shown, bool tun) {
  std::string word = "未连接";
  Color tone = shell::tone::grey;
  switch (shown) {
    case State::connecting: word = "连接中", tone = shell::tone::pending; break;
    case State::connected: word = "已连接", tone = shell::tone::connectedGreen; break;
    case State::disconnecting: word = "断开中", tone = shell::tone::pending; break;
    case State::reconnecting: word = "切换中", tone = shell::tone::pending; break;
    default: break;
  }
  if (tun) word += "(TUN)";
  return {word, tone};
}

// Stacks bar, optional strip and body in that order; the body is expanded and takes whatever
// height the first two leave.
Element nodeHomeView(const NodeHomeState& s, const Ctx& ctx) {
  const Look& look = shell::UiTheme::of(ctx.runtime());
  Elements parts{appBar(s, look, ctx)};
  if (auto strip = announcementStrip(s, look, ctx)) parts.push_back(std::move(*strip));
  parts.push_back(expanded(body(s, look, ctx)));
  return container({.fill = look.scaffoldBackground}, expanded(column(std::move(parts), {.cross = Align::stretch})))
      .withKey("node_home");
}

}  // namespace zvk::screens
