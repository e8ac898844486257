#include "screens/node/home/node_home_page.h"

#include <chrono>
#include <functional>

#include "appdata/app_data.h"
#include "core/async/clock.h"
#include "core/log/logger.h"
#include "core/settings/settings.h"
#include "proxy/connection_state_machine.h"
#include "screens/node/home/node_home_actions.h"
#include "screens/node/home/node_item.h"
#include "screens/node/settings/proxy_mode.h"
#include "shell/global.h"
#include "shell/home/scaffold_actions.h"
#include "shell/node_labels.h"
#include "shell/routes/navigation.h"
#include "shell/shell_services.h"
#include "shell/theme.h"
#include "shell/widgets/home_empty_notice.h"
#include "shell/widgets/static_widget.h"

namespace zvk::screens {

using namespace ui;
using namespace std::chrono_literals;
using shell::Look;
using State = proxy::ProxyConnectionState;
using Machine = proxy::ConnectionStateMachine;
using Ctx = Context<NodeHomeState>;
namespace A = node::NodeHomeAction;

namespace {

core::Logger& log() { return core::Logger::get("/node/home/effect"); }

std::string textOf(const Json& map, const char* key, const std::string& def = {}) {
  if (!map.is_object()) return def;
  auto it = map.find(key);
  return it != map.end() && it->is_string() ? it->get<std::string>() : def;
}

Task<void> writeNodeSettings(std::vector<std::pair<std::string, Json>> writes) {
  if (!core::Settings::initialized()) co_return;
  for (auto& [key, value] : writes) co_await core::Settings::setNode(key, std::move(value));
}

// The side work of a build: the snapshots the restore made, and the save of
// a selection that vanished from the list.
void finishBuild(const Ctx& ctx, std::vector<std::pair<std::string, Json>> writes, bool selectionCleared) {
  if (!writes.empty()) ctx.spawn(writeNodeSettings(std::move(writes)), "node.home.snapshots");
  if (!selectionCleared) return;
  ctx.spawn([]() -> Task<void> {
    co_await core::Clock::current().sleep(200ms);
    log().log("节点列表初始化后，保存最后使用的节点，名称: " + textOf(appdata::AppData::selectedNode(), "name"));
    co_await shell::Global::saveSettings();
  }(), "node.home.saveSelection");
}

// Builds the list again from the store's node groups; the first build
// restores the saved search and filters, later ones keep what is on screen.
void rebuild(const Ctx& ctx) {
  if (!ctx.mounted()) return;
  const NodeHomeState s = ctx.state();
  const Json& groups = s.groups ? *s.groups : Json::array();
  auto build = s.builtFrom ? node::rebuildNodeState(*s.list, groups, readNodeSetting)
                           : node::buildNodeState(groups, readNodeSetting);
  finishBuild(ctx, std::move(build.settingWrites), build.selectionCleared);
  // The stored selection was refreshed or cleared: the card reads it from the store.
  shell::AppDataStore::shared()->refresh();
  ctx.dispatch(A::stateBuilt(node::BuiltList{std::make_shared<const node::NodeState>(std::move(build.state)), s.groups}));
}

// A new list with the change made and filtered again; the old one stays as it was.
NodeHomeState refiltered(NodeHomeState s, const std::function<void(node::NodeState&)>& change) {
  auto next = std::make_shared<node::NodeState>(*s.list);
  change(*next);
  node::refilter(*next);
  s.list = std::move(next);
  return s;
}

Json listOf(const node::Selection& selection) {
  Json out = Json::array();
  if (selection)
    for (const auto& v : *selection) out.push_back(v);
  return out;
}

// ---- view

Element stateCard(const NodeHomeState& s, const Look& look) {
  std::string word = "未连接";
  Color tone = look.mutedGrey;
  if (s.shown == State::connected || s.shown == State::backgroundReload) word = "已连接", tone = look.successGreen;
  if (s.shown == State::connecting || s.shown == State::reconnecting) word = "连接中…", tone = look.brandAccent;
  if (s.shown == State::disconnecting) word = "正在断开…", tone = look.brandAccent;
  const Json node = s.selectedNode.is_object() ? s.selectedNode : Json::object();
  const std::string name = textOf(node, "name", "未选择节点");
  Elements head;
  if (auto flag = shell::StaticWidget::getNodeFlagIcon(&node, 28)) head.push_back(*flag), head.push_back(gap(12));
  head.push_back(expanded(column({text("当前节点", {.size = 12, .color = look.titleMedium}), gap(4),
                                  text(name, {.size = 17, .weight = 600, .color = look.displayLarge, .maxLines = 1,
                                              .ellipsis = true})},
                                 {.cross = Align::start})));
  head.push_back(container({.padding = Insets::symmetric(10, 4), .fill = withOpacity(tone, look.dark ? 0.2 : 0.12),
                            .radius = Corners::all(12)},
                           row({container({.width = 7, .height = 7, .fill = tone, .circle = true}), gap(6),
                                text(word, {.size = 12, .weight = 600, .color = tone})},
                               {.shrinkWrap = true}))
                     .withKey("connection_state"));
  return container({.padding = Insets::all(16), .margin = Insets{16, 16, 16, 8}, .fill = look.card,
                    .radius = Corners::all(14), .shadow = look.cardShadow},
                   row(std::move(head)));
}

Element modeChips(const NodeHomeState& s, const Look& look, const Ctx& ctx) {
  Elements chips;
  for (int mode : {1, 2, 3}) {
    if (!chips.empty()) chips.push_back(gap(8));
    chips.push_back(chip(shell::ProxyMode::parseName(mode), [ctx, mode] { ctx.dispatch(NodeHomeAction::pickMode(mode)); },
                         {.color = look.brandAccent,
                          .selected = mode == s.proxyMode,
                          .idleFill = look.chipIdleFill,
                          .idleBorder = look.chipIdleBorder,
                          .idleText = look.chipIdleText})
                        .withKey("mode_" + std::to_string(mode)));
  }
  return padding({16, 0, 16, 8}, row({text("代理模式", {.size = 13, .color = look.titleMedium}), gap(12),
                                      row(std::move(chips), {.shrinkWrap = true})}));
}

Element searchBar(const node::NodeState& s, const Look& look, const Ctx& ctx) {
  auto field = textField(s.searchController,
                         {.hint = "搜索节点...", .clearButton = true, .style = {.size = 14}, .height = 36},
                         [ctx](const std::string& text) { ctx.dispatch(A::updateSearchKeyword(text)); });
  const Color filterTone = s.hasStructuredFilter() ? look.brandAccent : look.mutedGrey;
  return padding({16, 4, 16, 8},
                 row({expanded(field.withKey("node_search")), gap(8), icon("server", 14, look.mutedGrey), gap(2),
                      text(std::to_string(s.visibleNodeCount()) + "/" + std::to_string(s.totalNodeCount()),
                           {.size = 12, .color = look.mutedGrey})
                          .withKey("node_count"),
                      gap(6), icon("filter", 20, filterTone).withKey("node_filter_state")}));
}

Element groupHeader(const node::GroupHeaderState& h, const Look& look) {
  return container({.height = 45, .padding = Insets{20, 0, 16, 0}},
                   row({expanded(text(node::filterText(h.group.value("name", Json())),
                                      {.size = 15, .weight = 700, .color = look.titleMedium, .maxLines = 1,
                                       .ellipsis = true}))}));
}

Element body(const NodeHomeState& st, const Look& look, const Ctx& ctx) {
  const node::NodeState& s = *st.list;
  if (s.totalNodeCount() == 0) {
    return shell::HomeEmptyNotice::page(ctx.runtime(), api::HomeSection::nodes,
                                        [ctx] { ctx.dispatch(NodeHomeAction::signIn()); });
  }
  if (s.filteredGroups.empty()) {
    return list({searchBar(s, look, ctx), gap(56),
                 center(column({icon("search", 40, look.mutedGrey), gap(8),
                                text("无匹配节点", {.size = 14, .color = look.mutedGrey})},
                               {.shrinkWrap = true}))
                     .withKey("node_filter_empty")},
                {.scrollbar = true});
  }
  const auto rows = std::make_shared<const std::vector<node::FlatRow>>(s.flatList);
  const auto collecting = std::make_shared<const std::set<std::int64_t>>(st.collecting);
  auto searchRow = searchBar(s, look, ctx);
  return lazyList(
      rows->size() + 2,
      [rows, collecting, searchRow, look, ctx](std::size_t i) -> Element {
        if (i == 0) return searchRow;
        if (i == rows->size() + 1) return gap(60);
        const auto& r = (*rows)[i - 1];
        if (const auto* h = std::get_if<node::GroupHeaderState>(&r)) return groupHeader(*h, look);
        const auto& item = std::get<node::ItemState>(r);
        const std::int64_t id = item.node ? shell::nodeIdOf(*item.node) : 0;
        auto changed = [ctx] { ctx.dispatch(A::rowsChanged()); };
        node::ItemRowHandlers handlers{
            .onTap =
                [ctx, item, changed] {
                  node::pressItem(item, {.broadcast = [ctx](Action a) { ctx.broadcast(a); },
                                         .changed = changed,
                                         .spawn = [ctx](Task<void> t) { ctx.spawn(std::move(t)); }});
                },
            .onStar =
                [ctx, item, id, changed] {
                  auto collecting = [ctx, id](bool on) { ctx.dispatch(A::netCollectingItem(Json::array({id, on}))); };
                  ctx.spawn(node::toggleFavourite(item, collecting, changed), "node.home.collect");
                }};
        return padding({16, 0, 16, 0}, node::itemRow(item, collecting->count(id) > 0, look, std::move(handlers)));
      },
      {.scrollbar = true});
}

}  // namespace

Json readNodeSetting(const std::string& key) {
  return core::Settings::initialized() ? core::Settings::getNode(key) : Json();
}

std::shared_ptr<const PageDef<NodeHomeState>> NodeHomePage::def() {
  static const auto d = [] {
    auto def = std::make_shared<PageDef<NodeHomeState>>();
    def->initState = [](const Json&) { return NodeHomeState{}; };
    def->connect(shell::AppDataStore::shared(), &NodeHomePage::reduceData);
    def->reducer
        .on(A::stateBuilt,
            [](NodeHomeState s, node::BuiltList built) {
              if (!built.list) return s;
              s.list = std::move(built.list);
              s.builtFrom = std::move(built.from);
              return s;
            })
        .on(A::applyDebouncedSearch,
            [](NodeHomeState s, std::string keyword) {
              return refiltered(std::move(s), [&](node::NodeState& list) { list.searchKeyword = std::move(keyword); });
            })
        .on(A::applyFilterSettings,
            [](NodeHomeState s, node::FilterSelections selections) {
              return refiltered(std::move(s), [&](node::NodeState& list) { list.selections = std::move(selections); });
            })
        .on(A::rowsChanged,
            [](NodeHomeState s) {
              s.rowRevision++;
              return s;
            })
        .on(A::netCollectingItem, [](NodeHomeState s, Json payload) {
          if (!payload.is_array() || payload.size() != 2 || !payload[0].is_number_integer()) return s;
          const std::int64_t id = payload[0].get<std::int64_t>();
          if (payload[1] == true) s.collecting.insert(id);
          else s.collecting.erase(id);
          return s;
        });
    // Repaints the empty notice as the load status changes.
    def->hold([](const Ctx& ctx) { return std::make_shared<shell::HomeEmptyNotice::Watch>(ctx.runtime()); });
    def->effect
        // New node groups in the store: the list follows.
        .consume(lifecycle::build,
                 [](const Action&, const Ctx& ctx) {
                   if (ctx.mounted() && ctx.state().builtFrom != ctx.state().groups) rebuild(ctx);
                 })
        .on(NodeHomeAction::pickMode, [](int mode, Ctx) -> Task<void> { co_await handleSettingsSetProxyMode(mode); })
        .consume(NodeHomeAction::signIn,
                 [](const Ctx& ctx) { shell::RouteNavigator::jump(ctx.navigator(), "/user/account/switch"); })
        // Whoever changed the data without an update asks for a repaint: the
        // store reads it again and the list takes the cached latencies.
        .consume(shell::NodeAction::updateMainUI,
                 [](const Action&, const Ctx& ctx) {
                   shell::AppDataStore::shared()->refresh();
                   rebuild(ctx);
                 })
        .consume(shell::NodeAction::reloadNodeData,
                 [](const Action& a, const Ctx& ctx) {
                   log().log("_onReloadNodeDataAction, payload: " + a.payload.dump());
                   const bool fetch = !a.payload.is_object() || a.payload.value("needFetchData", Json(true)) != false;
                   if (fetch) shell::ShellServices::startUpdateGlobalData(ctx.runtime(), false);
                   shell::AppDataStore::shared()->refresh();
                   rebuild(ctx);
                 })
        .on(A::updateSearchKeyword,
            [](std::string keyword, Ctx ctx) -> Task<void> {
              // One pending search for every node list: a later keystroke replaces it.
              static std::uint64_t latest = 0;
              const std::uint64_t mine = ++latest;
              if (core::Settings::initialized()) co_await core::Settings::setNode(node::kKeywordKey, keyword);
              co_await core::Clock::current().sleep(100ms);
              if (mine != latest || !ctx.mounted()) co_return;
              ctx.dispatch(A::applyDebouncedSearch(std::move(keyword)));
            })
        .then(A::applyFilterSettings, [](const node::FilterSelections& sel, const Ctx& ctx) {
          const node::NodeState& s = *ctx.state().list;
          const Json options[] = {s.options.categories, s.options.countries, s.options.tags, s.options.rates};
          const node::FilterKeys keys[] = {node::kCategoryKeys, node::kCountryKeys, node::kTagKeys, node::kRateKeys};
          const node::Selection* chosen[] = {&sel.categories, &sel.countries, &sel.tags, &sel.rates};
          std::vector<std::pair<std::string, Json>> writes{{node::kOnlyCollectedKey, sel.onlyShowCollected}};
          for (int i = 0; i < 4; ++i) writes.emplace_back(keys[i].selected, listOf(*chosen[i]));
          for (int i = 0; i < 4; ++i) writes.emplace_back(keys[i].snapshot, options[i]);
          ctx.spawn(writeNodeSettings(std::move(writes)), "node.home.saveFilters");
        });
    def->view = [](const NodeHomeState& s, const Ctx& ctx, ViewService<NodeHomeState>&) {
      const Look& look = shell::UiTheme::of(ctx.runtime());
      return container({.fill = look.scaffoldBackground},
                       expanded(column({stateCard(s, look), modeChips(s, look, ctx), expanded(body(s, look, ctx))},
                                       {.cross = Align::stretch})))
          .withKey("node_home");
    };
    return def;
  }();
  return d;
}

std::optional<NodeHomeState> NodeHomePage::reduceData(const NodeHomeState& state, const shell::AppDataSnapshot& data) {
  NodeHomeState next = state;
  next.groups = data.nodeGroups;
  next.selectedNode = data.selectedNode;
  next.proxyMode = data.proxyMode;
  next.shown = data.displayState;
  if (next == state) return std::nullopt;
  return next;
}

PagePtr NodeHomePage::make(const Json& params) { return pageFactory<NodeHomeState>(def())(params); }

}  // namespace zvk::screens
