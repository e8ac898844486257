/*
 * Runs the node list page: the reducer makes the state changes, and the effects do what needs
 * settings, the network or navigation. Store data enters through reduceData, which may bring a new
 * groups pointer; the build effect sees that it differs from builtFrom, builds a list and sends it
 * back as stateBuilt. Search and filter choices skip that path: the current list is copied and
 * filtered again while an effect saves the choice. Code that changed the app data elsewhere sends
 * updateMainUI, which re-reads the store and then rebuilds.
 */
#include "screens/node/home/node_home_page.h"

#include <chrono>
#include <functional>

#include "appdata/app_data.h"
#include "core/async/clock.h"
#include "core/log/logger.h"
#include "core/settings/settings.h"
#include "proxy/connection_state_machine.h"
#include "proxy/proxy_service.h"
#include "screens/node/home/node_filter_sheet.h"
#include "screens/node/home/node_home_actions.h"
#include "screens/node/home/node_latency.h"
#include "screens/node/home/proxy_mode_sheet.h"
#include "screens/node/probe/client_diagnostics.h"
#include "screens/node/probe/probe_sheet.h"
#include "screens/node/shared/announcement.h"
#include "shell/global.h"
#include "shell/home/scaffold_actions.h"
#include "shell/home/scaffold_connection.h"
#include "shell/routes/navigation.h"
#include "shell/scaffold_context.h"
#include "shell/shell_services.h"
#include "shell/widgets/dialogs.h"
#include "shell/widgets/home_empty_notice.h"
#include "shell/widgets/static_widget.h"

namespace zvk::screens {

using namespace ui;
using namespace std::chrono_literals;
using State = proxy::ProxyConnectionState;
using Machine = proxy::ConnectionStateMachine;
using Ctx = Context<NodeHomeState>;
namespace A = node::NodeHomeAction;

namespace {

core::Logger& log() { return core::Logger::get("/node/home/effect"); }

// A map that isn't an object, a missing key and a value that isn't a string all give `def`, so app
// data can be passed unchecked.
std::string textOf(const Json& map, const char* key, const std::string& def = {}) {
  if (!map.is_object()) return def;
  auto it = map.find(key);
  return it != map.end() && it->is_string() ? it->get<std::string>() : def;
}

// Takes the pairs by value because the spawned task outlives its caller's vector. They are written
// one after another in the given order, and dropped when the settings aren't loaded yet.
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
    // The name is read after the pause, so the log shows the selection as it is when saved.
    co_await core::Clock::current().sleep(200ms);
    log().log("节点列表初始化后，保存最后使用的节点，名称: " + textOf(appdata::AppData::selectedNode(), "name"));
    co_await shell::Global::saveSettings();
  }(), "node.home.saveSelection");
}

// Builds the list again from the store's node groups; the first build
// restores the saved search and filters, later ones keep what is on screen.
void rebuild(const Ctx& ctx) {
  if (!ctx.mounted()) return;
  // This copy keeps the old list alive through the build, whatever is dispatched meanwhile.
  const NodeHomeState s = ctx.state();
  const Json& groups = s.groups ? *s.groups : Json::array();
  // A null builtFrom means that no list was built yet, which is what picks the restoring build.
  auto build = s.builtFrom ? node::rebuildNodeState(*s.list, groups, readNodeSetting)
                           : node::buildNodeState(groups, readNodeSetting);
  finishBuild(ctx, std::move(build.settingWrites), build.selectionCleared);
  // The stored selection was refreshed or cleared: the store reads it again.
  shell::AppDataStore::shared()->refresh();
  const auto& count = appdata::AppData::unreadMessageCount;
  // `from` is read from the live state after the refresh, not from `s`. If the refresh brought a
  // new groups pointer, the one in `s` would still differ from it and the build effect would start
  // another build.
  ctx.dispatch(A::stateBuilt(node::BuiltList{
      .list = std::make_shared<const node::NodeState>(std::move(build.state)),
      .from = ctx.state().groups,
      .announcement = appdata::AppData::unreadMessageData,
      .unreadCount = count ? Json(*count) : Json(),
      .visible = appdata::AppData::uiVisibleData.is_object() ? appdata::AppData::uiVisibleData : Json::object()}));
}

// The data was re-read by whoever changed it: the store and the list follow.
void refreshAndRebuild(const Ctx& ctx) {
  shell::AppDataStore::shared()->refresh();
  // Rebuilds even when the groups pointer is the same, since a change made inside the data doesn't
  // show in the pointer.
  rebuild(ctx);
}

// The scaffold is held weakly, so this does nothing once it is gone.
void updateScaffold() {
  if (auto scaffold = shell::Global::scaffoldContext.lock()) scaffold->updateUI();
}

// A new list with the change made and filtered again; the old one stays as it was.
NodeHomeState refiltered(NodeHomeState s, const std::function<void(node::NodeState&)>& change) {
  // States compare their lists by pointer. An edit in place would look like no change and would
  // also alter the older states that share the list.
  auto next = std::make_shared<node::NodeState>(*s.list);
  // Must come before refilter, which works from the keyword and selections set here.
  change(*next);
  node::refilter(*next);
  s.list = std::move(next);
  return s;
}

// A dimension never chosen and one with everything switched off both give an empty array.
Json listOf(const node::Selection& selection) {
  Json out = Json::array();
  if (selection)
    for (const auto& v : *selection) out.push_back(v);
  return out;
}

// Results are written into the node maps the list shares, so each one is announced with
// rowsChanged instead of a new list.
void batchPing(bool force, const Ctx& ctx) {
  node::NodeLatency::startBatch(
      ctx.state().list->groupList, force, [ctx](Task<void> t) { ctx.spawn(std::move(t), "node.home.ping"); },
      [ctx](const node::ItemState&) { ctx.dispatch(A::rowsChanged()); });
}

Task<void> reload(Json payload, Ctx ctx) {
  log().log("_onReloadNodeDataAction, payload: " + payload.dump());
  // Only a boolean true asks for a fetch: {"needFetchData": true} does, while 1, "true" or a null
  // payload just re-read the data, because `result` starts as true.
  const bool fetch = payload.is_object() && payload.value("needFetchData", Json()) == true;
  bool result = true;
  if (fetch) {
    ctx.dispatch(A::netReloadingNodeData(true));
    result = co_await shell::ShellServices::fetch(true, false);
    const Json& groups = appdata::AppData::nodeGroupList;
    // A fetch that succeeds but leaves no nodes counts as failed too. The race's outcome then
    // replaces `result` and alone decides whether the list is rebuilt.
    if (!result || !groups.is_array() || groups.empty()) {
      log().log("正常请求失败或节点为空，触发竞速探测...");
      result = co_await shell::ShellServices::race();
    }
    // The page may have closed during the awaits, and then neither the spinner nor the list is
    // touched.
    if (!ctx.mounted()) co_return;
    // Sent after a failure as well; otherwise the spinner would keep covering the old list.
    ctx.dispatch(A::netReloadingNodeData(false));
  }
  if (result) refreshAndRebuild(ctx);
}

Task<void> pullRefresh(Ctx ctx) {
  if (!co_await shell::ShellServices::fetch(true, true)) {
    log().log("下拉刷新主请求失败，触发竞速探测...");
    co_await shell::ShellServices::race();
  }
  // Latencies are tested even if both requests failed. There is no rebuild here: new groups in the
  // store reach the list through the build effect.
  if (ctx.mounted()) ctx.dispatch(A::batchPingNodes(true));
}

// Back from the settings page: what changed there is shown, and a running
// core the runner reports differently from the screen is reconciled. No
// answer (a time-out, a channel error) changes nothing.
Task<void> settingsReturned(Ctx ctx) {
  if (!ctx.mounted()) co_return;
  // Sent before the runner is asked, so changed settings show without waiting for its answer.
  ctx.dispatch(shell::NodeAction::updateMainUI());
  updateScaffold();
  try {
    const std::optional<bool> open = co_await shell::ScaffoldConnection::get().checkVpnIsOpen();
    if (!open) co_return;
    // Read after the await, so the answer is compared with the machine's present state, not the
    // one from before the question.
    const bool connected = Machine::current() == State::connected;
    // For example, an open core with the machine at disconnected forces connected. During a
    // transition the machine is left alone, as the two may differ until it ends.
    if (*open != connected && !Machine::isTransitioning())
      Machine::forceTransition(*open ? State::connected : State::disconnected, "reconcile_settings_return");
  } catch (const std::exception& e) {
    log().log(std::string("设置页返回后状态核对失败: ") + e.what());
  }
}

void showMoreNodes(const Ctx& ctx) {
  log().log("_onPressNeedMoreNodeAction");
  Runtime* rt = ctx.runtime();
  if (!rt) return;
  shell::NoticeDialogOptions o;
  o.customHeader = shell::StaticDialog::diyHead("server", "GREEN");
  o.headerAnimationLoop = false;
  o.dialogBackgroundColor = shell::StaticDialog::dialogBackgroundColor(rt);
  o.title = "更多节点";
  o.desc = textOf(appdata::AppData::imageTextData, "more_node_tip_text");
  o.btnOk = shell::StaticWidget::gradientCupertinoButton(
      "前往了解", {.gradientStyle = "GREEN",
                   .onPressed =
                       [ctx] {
                         // Closes the dialog first, so that coming back from the product page
                         // lands on the list.
                         shell::RouteNavigator::back(ctx.navigator());
                         auto plan = shell::RouteNavigator::jump(ctx.navigator(), "/product/home?from=node_more");
                         // The lambda captures nothing and takes its data as parameters, which the
                         // coroutine keeps. Captures would die with the temporary lambda at the
                         // end of this statement, while the task still waits for the page to
                         // close. The other route waits below follow the same pattern.
                         ctx.spawn([](RouteResult plan, Ctx ctx) -> Task<void> {
                           co_await plan.wait();
                           if (ctx.mounted()) refreshAndRebuild(ctx);
                         }(std::move(plan), ctx), "node.home.moreNodes");
                       },
                   .look = rt});
  shell::NoticeDialog(*rt, std::move(o)).show();
}

}  // namespace

Json readNodeSetting(const std::string& key) {
  return core::Settings::initialized() ? core::Settings::getNode(key) : Json();
}

std::shared_ptr<const PageDef<NodeHomeState>> NodeHomePage::def() {
  // Built once and shared by every instance of the page, so anything belonging to one page has to
  // live in NodeHomeState.
  static const auto d = [] {
    auto def = std::make_shared<PageDef<NodeHomeState>>();
    def->initState = [](const Json&) { return NodeHomeState{}; };
    def->connect(shell::AppDataStore::shared(), &NodeHomePage::reduceData);
    def->reducer
        .on(A::stateBuilt,
            [](NodeHomeState s, node::BuiltList built) {
              // Keeps `list` from ever becoming null; refiltered, batchPing and the filter effects
              // dereference it unchecked.
              if (!built.list) return s;
              s.list = std::move(built.list);
              s.builtFrom = std::move(built.from);
              s.announcement = std::move(built.announcement);
              s.unreadCount = std::move(built.unreadCount);
              s.visible = std::move(built.visible);
              return s;
            })
        .on(A::applyDebouncedSearch,
            [](NodeHomeState s, std::string keyword) {
              // Capturing the keyword by reference works because refiltered runs the change before
              // it returns.
              return refiltered(std::move(s), [&](node::NodeState& list) { list.searchKeyword = std::move(keyword); });
            })
        .on(A::applyFilterSettings,
            [](NodeHomeState s, node::FilterSelections selections) {
              return refiltered(std::move(s), [&](node::NodeState& list) { list.selections = std::move(selections); });
            })
        .on(A::rowsChanged,
            [](NodeHomeState s) {
              // The list pointer stays the same when a node changes in place, so this counter is
              // what makes the new state compare as different.
              s.rowRevision++;
              return s;
            })
        .on(A::netReloadingNodeData,
            [](NodeHomeState s, bool on) {
              s.netReloading = on;
              return s;
            })
        .on(A::setAnnouncementMessage,
            [](NodeHomeState s, Json payload) {
              // A payload that isn't an object clears both the message and the count; a missing
              // key clears just its own.
              s.announcement = payload.is_object() ? payload.value("message", Json()) : Json();
              s.unreadCount = payload.is_object() ? payload.value("count", Json()) : Json();
              return s;
            })
        .on(A::netCollectingItem, [](NodeHomeState s, Json payload) {
          // [7, true] adds node 7 and [7, false] removes it, as does any second value other than
          // true. Other shapes and ids that aren't integers are ignored.
          if (!payload.is_array() || payload.size() != 2 || !payload[0].is_number_integer()) return s;
          const std::int64_t id = payload[0].get<std::int64_t>();
          if (payload[1] == true) s.collecting.insert(id);
          else s.collecting.erase(id);
          return s;
        });
    // Repaints the empty notice as the load status changes.
    def->hold([](const Ctx& ctx) { return std::make_shared<shell::HomeEmptyNotice::Watch>(ctx.runtime()); });
    def->effect
        .consume(lifecycle::init,
                 [](const Action&, const Ctx& ctx) {
                   // Has to precede the ping, which takes its nodes from the built list. Pointers
                   // are compared, not the JSON, so the check costs nothing on large lists.
                   if (ctx.state().builtFrom != ctx.state().groups) rebuild(ctx);
                   ctx.dispatch(A::batchPingNodes(false));
                 })
        // New node groups in the store: the list follows.
        .consume(lifecycle::build,
                 [](const Action&, const Ctx& ctx) {
                   // stateBuilt makes the two pointers equal, which ends the cycle: the repaint it
                   // causes finds nothing to build.
                   if (ctx.mounted() && ctx.state().builtFrom != ctx.state().groups) rebuild(ctx);
                 })
        .consume(A::batchPingNodes, [](bool force, const Ctx& ctx) { batchPing(force, ctx); })
        .consume(node::NodeAction::pullToRefresh,
                 [](const Ctx& ctx) {
                   log().log("_onPullToRefreshAction");
                   // The pull ends at once; the refresh goes on behind it.
                   ctx.state().refresh->refreshCompleted();
                   ctx.spawn(pullRefresh(ctx), "node.home.pull");
                 })
        .consume(A::signIn,
                 [](const Ctx& ctx) {
                   auto back = shell::RouteNavigator::jump(ctx.navigator(), "/user/account/switch");
                   ctx.spawn([](RouteResult back, Ctx ctx) -> Task<void> {
                     co_await back.wait();
                     // Sent however the user came back, signed in or not.
                     if (ctx.mounted()) ctx.dispatch(shell::NodeAction::updateMainUI());
                   }(std::move(back), ctx), "node.home.signIn");
                 })
        .consume(A::openSettings,
                 [](const Ctx& ctx) {
                   auto back = shell::RouteNavigator::jump(ctx.navigator(), "/node/settings");
                   ctx.spawn([](RouteResult back, Ctx ctx) -> Task<void> {
                     co_await back.wait();
                     co_await settingsReturned(ctx);
                   }(std::move(back), ctx), "node.home.settingsReturn");
                 })
        .consume(A::openFilters,
                 [](const Ctx& ctx) {
                   if (!ctx.navigator()) return;
                   node::showFilterBottomSheet(*ctx.navigator(), *ctx.state().list,
                                               [ctx](node::FilterSelections s) { ctx.dispatch(A::applyFilterSettings(std::move(s))); });
                 })
        .consume(A::openProxyModes,
                 [](const Ctx& ctx) {
                   if (!ctx.navigator()) return;
                   node::showProxyModeTopSheet(*ctx.navigator(), [ctx] {
                     // The mode shows both in this page's bar and in the scaffold around it, so
                     // both are told.
                     ctx.dispatch(shell::NodeAction::updateMainUI());
                     updateScaffold();
                   });
                 })
        .consume(A::openProbe,
                 [](const Ctx& ctx) {
                   if (!ctx.navigator()) return;
                   probe::showConnectionProbeSheet(*ctx.navigator(), [ctx] {
                     if (ctx.mounted())
                       ctx.spawn(probe::ClientDiagnostics::openClientDiagnostics(ctx.navigator(), false),
                                 "node.home.troubleshooter");
                   });
                 })
        .consume(node::NodeAction::pressNeedMoreNode, [](const Ctx& ctx) { showMoreNodes(ctx); })
        .consume(shell::NodeAction::pressAnnouncementMessage,
                 [](const Ctx& ctx) {
                   log().log("_onPressAnnouncementMessageAction");
                   // A copy, since the state can be replaced while the dialog is open. Without a
                   // message the press does nothing.
                   const Json message = ctx.state().announcement;
                   if (!message.is_object() || !ctx.runtime()) return;
                   showAnnouncementDialog(*ctx.runtime(), message, [ctx](Json next) {
                     // Looked up when the dialog reports the next message, so the count is the one
                     // of that moment, or null when unknown.
                     const auto& count = appdata::AppData::unreadMessageCount;
                     ctx.dispatch(A::setAnnouncementMessage(Json{{"message", std::move(next)},
                                                                 {"count", count ? Json(*count) : Json()}}));
                   });
                 })
        // Whoever changed the data without an update asks for a repaint: the
        // store reads it again and the list takes the cached latencies.
        .consume(shell::NodeAction::updateMainUI, [](const Ctx& ctx) { refreshAndRebuild(ctx); })
        .on(shell::NodeAction::reloadNodeData, [](Json p, Ctx ctx) -> Task<void> { co_await reload(std::move(p), ctx); })
        .on(A::updateSearchKeyword,
            [](std::string keyword, Ctx ctx) -> Task<void> {
              // One pending search for every node list: a later keystroke replaces it.
              static std::uint64_t latest = 0;
              // Numbered before the first await, so typing order decides and not how long a save
              // takes. With "h" at 0 ms and "hk" at 50 ms, ignoring save time, the first wakes at
              // 100 ms, finds 1 against 2 and stops; the second filters at 150 ms.
              const std::uint64_t mine = ++latest;
              // Comes before the pause, so a keystroke that is replaced later has still been
              // stored.
              if (core::Settings::initialized()) co_await core::Settings::setNode(node::kKeywordKey, keyword);
              co_await core::Clock::current().sleep(100ms);
              if (mine != latest || !ctx.mounted()) co_return;
              ctx.dispatch(A::applyDebouncedSearch(std::move(keyword)));
            })
        .then(A::applyFilterSettings, [](const node::FilterSelections& sel, const Ctx& ctx) {
          const node::NodeState& s = *ctx.state().list;
          // The three arrays are parallel: index i has to mean the same dimension in each, in the
          // order categories, countries, tags, rates.
          const Json options[] = {s.options.categories, s.options.countries, s.options.tags, s.options.rates};
          const node::FilterKeys keys[] = {node::kCategoryKeys, node::kCountryKeys, node::kTagKeys, node::kRateKeys};
          const node::Selection* chosen[] = {&sel.categories, &sel.countries, &sel.tags, &sel.rates};
          std::vector<std::pair<std::string, Json>> writes{{node::kOnlyCollectedKey, sel.onlyShowCollected}};
          for (int i = 0; i < 4; ++i) writes.emplace_back(keys[i].selected, listOf(*chosen[i]));
          // The snapshot lets the next start tell a new option from a rejected one. With 亚洲 and 美洲
          // on offer and only 亚洲 chosen, a later 欧洲 isn't in the snapshot and starts selected,
          // while 美洲 is and stays out.
          for (int i = 0; i < 4; ++i) writes.emplace_back(keys[i].snapshot, options[i]);
          ctx.spawn(writeNodeSettings(std::move(writes)), "node.home.saveFilters");
        });
    def->view = [](const NodeHomeState& s, const Ctx& ctx, ViewService<NodeHomeState>&) { return nodeHomeView(s, ctx); };
    return def;
  }();
  return d;
}

std::optional<NodeHomeState> NodeHomePage::reduceData(const NodeHomeState& state, const shell::AppDataSnapshot& data) {
  NodeHomeState next = state;
  // Only the pointer moves here. `list` and `builtFrom` keep their old values, and that mismatch
  // is what tells the build effect to act.
  next.groups = data.nodeGroups;
  next.selectedNode = data.selectedNode;
  next.proxyMode = data.proxyMode;
  next.shown = data.displayState;
  next.connection = data.connection;
  next.user = data.user;
  // The proxy service's side of what the bar shows changes with the connection.
  next.tun = core::Settings::initialized() && proxy::ProxyService::isTunModeActive();
  // Null when the machine has no active node.
  next.activeNode = Machine::activeNode().value_or(Json());
  // The comparison covers every field, with groups and list by pointer, so a store update that
  // changes nothing here yields no new state.
  if (next == state) return std::nullopt;
  return next;
}

PagePtr NodeHomePage::make(const Json& params) { return pageFactory<NodeHomeState>(def())(params); }

}  // namespace zvk::screens
