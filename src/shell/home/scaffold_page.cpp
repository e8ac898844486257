/*
 * Runs the home scaffold and keeps its connect button, its tabs and the shown connection state in
 * step with the proxy core. Actions go to effects, which call ScaffoldConnection and the state
 * machine, and to reducers, which return the new ScaffoldState; the tabs are reached by broadcast.
 * onInit publishes the page in one process-wide context, through which HomeScaffold,
 * ScaffoldUiSink and the account checks find it until onDispose withdraws it. Effects can resume
 * after the page has gone, which is what the isContextAlive checks are for.
 */
#include "shell/home/scaffold_page.h"

#include <chrono>

#include "core/async/clock.h"
#include "core/log/logger.h"
#include "core/settings/settings.h"
#include "shell/account_checker.h"
#include "shell/app_data_store.h"
#include "shell/global.h"
#include "shell/home/connection_prompts.h"
#include "shell/home/scaffold_connection.h"
#include "shell/node_labels.h"
#include "shell/routes/navigation.h"
#include "shell/routes/routes.h"
#include "shell/shell_services.h"
#include "shell/theme.h"
#include "shell/tools.h"
#include "shell/widgets/dialogs.h"

namespace zvk::shell {

using namespace ui;
using State = proxy::ProxyConnectionState;
using Machine = proxy::ConnectionStateMachine;
using Ctx = Context<ScaffoldState>;

namespace {

core::Logger& log() { return core::Logger::get("/home/scaffold/effect"); }

// What the global data cache and the account checks reach through the page.
class PageScaffoldContext final : public ScaffoldContext {
 public:
  explicit PageScaffoldContext(Ctx ctx) : ctx_(std::move(ctx)) {}
  const Ctx& ctx() const { return ctx_; }

  void updateUI() override { ctx_.dispatch(ScaffoldAction::updateUI()); }
  void checkGlobalApiResult() override { ctx_.dispatch(ScaffoldAction::checkGlobalApiResult()); }
  void reloadNodeData(bool needFetchData) override {
    ctx_.broadcast(NodeAction::reloadNodeData(Json{{"needFetchData", needFetchData}}));
  }
  void updateUserData() override { ctx_.broadcast(UserAction::updateUserData()); }
  bool isCurrentRoute() const override { return ctx_.isActiveRoute(); }
  void showAbnormalAccountDialog(AbnormalAccountDialog dialog) override;
  void closeDialog() override { RouteNavigator::back(ctx_.navigator()); }
  void destroyWindow() override { ShellServices::closeWindow(); }
  void spawn(Task<void> task) override { ctx_.spawn(std::move(task)); }

 private:
  Ctx ctx_;
};

void PageScaffoldContext::showAbnormalAccountDialog(AbnormalAccountDialog d) {
  auto* runtime = ctx_.runtime();
  // Without a runtime there is nowhere to draw, so the request is dropped.
  if (!runtime) return;
  NoticeDialogOptions o;
  o.dialogType = DialogType::warning;
  o.headerAnimationLoop = false;
  // The user has to choose one of the two buttons: neither a tap outside nor the back key closes
  // this dialog.
  o.dismissOnTouchOutside = false;
  o.dismissOnBackKeyPress = false;
  o.body = StaticDialog::titleAndBody(d.title, d.body, d.bodyFontSize, runtime);
  o.btnOk = StaticDialog::yesNoButton(d.continueLabel, ctx_.navigator(), d.onContinue,
                                      {.onPressedNo = d.onExit, .textNo = d.exitLabel}, runtime);
  NoticeDialog(*runtime, std::move(o)).show();
}

struct ScaffoldGlobals {
  std::shared_ptr<PageScaffoldContext> context;
  std::shared_ptr<BrightnessObserver> brightness;
};

ScaffoldGlobals& globals() {
  static ScaffoldGlobals g;
  return g;
}

Task<void> sleepMs(int ms) { co_await core::Clock::current().sleep(std::chrono::milliseconds(ms)); }

// An exception while asking counts as not alive, so callers need no try of their own. With
// requireActiveRoute, a mounted page that another route covers counts as not alive too.
bool isContextAlive(const Ctx& ctx, bool requireActiveRoute = false) {
  try {
    if (!ctx.mounted()) return false;
    return !requireActiveRoute || ctx.isActiveRoute();
  } catch (...) {
    return false;
  }
}

std::int64_t nodeId(const Json& node) { return nodeIdOf(node); }

// The node's "connect_status": nullopt when absent, else its text ("" for a non-text value).
std::optional<std::string> connectStatus(const Json& node) {
  if (!node.is_object()) return std::nullopt;
  const auto it = node.find("connect_status");
  if (it == node.end() || it->is_null()) return std::nullopt;
  return it->is_string() ? it->get<std::string>() : std::string();
}

std::string nodeName(const Json& node) {
  if (!node.is_object()) return {};
  const auto it = node.find("name");
  return it != node.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// With no node selected this is an empty object, for which connectStatus gives nullopt and
// nodeName an empty text.
Json selectedNode() {
  const Json& node = Global::selectedNode();
  return node.is_object() ? node : Json::object();
}

// A background reload keeps the connected look, so a press of the button during one means
// disconnect.
bool connectedLook(State s) { return s == State::connected || s == State::backgroundReload; }

// Brings the state machine in line with the core's own answer. False means nothing was learnt: the
// page was inactive before the call or gone after it, or the core gave no answer. True means the
// core answered, even if a transition under way kept the state from being corrected.
Task<bool> checkVpnStatus(Ctx ctx, bool requireActiveRoute = true) {
  log().log("_checkVpnStatus called");
  if (!isContextAlive(ctx, requireActiveRoute)) {
    log().log("_checkVpnStatus 跳过: context inactive");
    co_return false;
  }
  const std::optional<bool> native = co_await ScaffoldConnection::get().checkVpnIsOpen();
  // After the wait only mounting matters: a page that another route has covered meanwhile still
  // corrects the state.
  if (!isContextAlive(ctx) || !native) co_return false;
  const bool shown = Machine::current() == State::connected;
  // If the core runs while the machine says disconnected, the machine is forced to connected, and
  // the other way round. During a transition a mismatch is to be expected, so it is left alone.
  if (*native != shown && !Machine::isTransitioning()) {
    log().log(std::string("_checkVpnStatus 状态不一致: native=") + (*native ? "true" : "false") +
              ", ui=" + (shown ? "true" : "false"));
    Machine::forceTransition(*native ? State::connected : State::disconnected, "reconcile_check_vpn");
  }
  if (*native && !Machine::isTransitioning()) ScaffoldConnection::get().ensureSelfHealGuardsRunning();
  co_return true;
}

void goSwitchProxyService(const Ctx& ctx) {
  // The context is a parameter and not a capture: parameters are copied into the coroutine frame,
  // while captures would die with this lambda object when the outer function returns.
  auto run = [](Ctx ctx) -> Task<void> {
    if (!isContextAlive(ctx)) co_return;
    // The busy look goes up before the call that may take long. It is not cleared here; that comes
    // in through ScaffoldUiSink::switchingProxy.
    ctx.dispatch(ScaffoldAction::switchingProxy({true, Machine::current()}));
    if (connectedLook(Machine::current())) {
      co_await ScaffoldConnection::get().stopProxy();
    } else {
      // Has to come before the start, which would otherwise run with an earlier manual disconnect
      // still on record.
      ScaffoldConnection::get().clearManualDisconnectRequested("user_manual_connect");
      co_await ScaffoldConnection::get().startProxy();
    }
  };
  ctx.spawn(run(ctx));
}

// Connects only if the machine is disconnected, the setting is on, a node with a positive id is
// selected, and its status is absent or NORMAL. onInit calls it after checkVpnStatus, so a core
// that already runs has been noticed by then.
void tryAutoConnectOnOpen(const Ctx& ctx) {
  if (Machine::current() != State::disconnected) {
    log().log("自动连接 跳过: 已连接或正在切换");
    return;
  }
  Json enabled = true;
  try {
    enabled = core::Settings::getNode("nodeAutoConnectOnOpen");
  } catch (const std::exception&) {
    // Settings not loaded: the default (on) holds.
  }
  // Compared as JSON, so only a real true passes; a null, a 1 or the text "true" counts as off.
  if (enabled != true) {
    log().log("自动连接 跳过: 开关未开启");
    return;
  }
  const Json node = selectedNode();
  const auto id = nodeId(node);
  if (id <= 0) {
    log().log("自动连接 跳过: 没有选中的节点");
    return;
  }
  if (auto status = connectStatus(node); status && *status != "NORMAL") {
    log().log("自动连接 跳过: connect_status=" + *status);
    return;
  }
  log().log("自动连接 触发: node_id=" + std::to_string(id) + ", name=" + nodeName(node));
  goSwitchProxyService(ctx);
}

// The reason text of a status for the upsell dialog.
Json invalidPayload(const std::string& title, const Json& node, const std::string& status) {
  // A status without a known reason gives a null body, which onNodeConnectStatusInvalid answers
  // with a toast instead of a dialog.
  const auto reason = NodeConnectStatus::parseReason(status);
  return Json{{"title", title}, {"body", reason ? Json(*reason) : Json()}, {"node", node}};
}

void onPressSwitchProxyButton(const Json& node, const Ctx& ctx) {
  const State state = Machine::current();
  // Presses during a start or stop are dropped, so they cannot pile up a second switch. A
  // background reload is let through and can be stopped.
  if (Machine::isTransitioning() && state != State::backgroundReload) return;
  // Disconnecting is settled before the node checks, so the user can stop even with an empty node
  // list or no node selected.
  if (connectedLook(state)) {
    goSwitchProxyService(ctx);
    return;
  }
  if (!Global::nodeGroupList.is_array() || Global::nodeGroupList.empty()) {
    Tools::showToast("暂无可用节点");
    return;
  }
  const auto id = nodeId(node);
  log().log("_onPressSwitchProxyButtonAction, node_id=" + std::to_string(id));
  if (id == 0) {
    Tools::showToast("请先选择节点");
    return;
  }
  const auto status = connectStatus(node);
  // A node without a status connects, as auto-connect lets it.
  if (!status || *status == "NORMAL") {
    goSwitchProxyService(ctx);
    return;
  }
  ctx.broadcast(ScaffoldAction::nodeConnectStatusInvalid(invalidPayload("连接不成功", node, *status)));
}

Task<void> onSwitchProxyNode(Json node, Ctx ctx) {
  log().log("_onSwitchProxyNodeAction, node_id=" + std::to_string(nodeId(node)));
  const bool ok = co_await ScaffoldConnection::get().switchNodeViaSelector();
  // The fallback reload is spawned, not awaited, so this effect ends without waiting for it.
  if (!ok) ctx.spawn(ScaffoldConnection::get().reloadForNodeSwitch());
}

Task<void> openPlanAfterClose(Ctx ctx, ui::RouteNavigator* nav) {
  auto result = RouteNavigator::jump(nav, "/product/home?from=connect_failed&reason_type=vip_time");
  // Resumes once the plan page is done, then repaints, since the visit may have changed what the
  // home screen should show.
  co_await result.wait();
  if (isContextAlive(ctx)) ctx.dispatch(ScaffoldAction::updateUI());
}

void onNodeConnectStatusInvalid(const Json& p, const Ctx& ctx) {
  log().log("_onNodeConnectStatusInvalidAction");
  if (!p.is_object() || !ctx.mounted()) return;
  const Json title = p.value("title", Json());
  const Json body = p.value("body", Json());
  const Json node = p.value("node", Json::object());
  if (!title.is_string() || !body.is_string()) {
    // A status the client has no text for: say so rather than do nothing.
    Tools::showToast("该节点暂不可用");
    return;
  }
  const std::string status = connectStatus(node).value_or("");
  auto* runtime = ctx.runtime();
  auto* nav = ctx.navigator();
  // The status picks the button: BAN_FLOW_EXHAUST offers a flow pack and BAN_LOW_LEVEL keeps the
  // upgrade label. Any other status takes the account's product_buy_text, or the plain buy label
  // when that is missing, empty or not a text.
  std::string buttonText;
  std::function<void()> press;
  if (status == "BAN_FLOW_EXHAUST") {
    buttonText = "购买流量包";
    press = [nav] { RouteNavigator::jump(nav, "/product/home?from=connect_failed&reason_type=flow_exhaust"); };
  } else {
    buttonText = "立即升级";
    if (status != "BAN_LOW_LEVEL") {
      const Json user = Global::localData.is_object() ? Global::localData.value("user", Json::object()) : Json();
      const Json text = user.is_object() ? user.value("product_buy_text", Json()) : Json();
      buttonText = text.is_string() && !text.get<std::string>().empty() ? text.get<std::string>() : "立即购买";
    }
    // The dialog is taken off first, so the plan page opens from the home screen and not on top of
    // the dialog.
    press = [ctx, nav] {
      RouteNavigator::back(nav);
      ctx.spawn(openPlanAfterClose(ctx, nav));
    };
  }
  NoticeDialogOptions o;
  o.dialogType = DialogType::warning;
  o.headerAnimationLoop = false;
  o.body = StaticDialog::titleAndBody(title.get<std::string>(), body.get<std::string>(), 14, runtime);
  // The buy button needs global_entry_product to be exactly true; without it the dialog only
  // states the reason.
  const bool product = Global::uiVisibleData.is_object() && Global::uiVisibleData.value("global_entry_product", Json()) == true;
  if (product) o.btnOk = StaticDialog::yesNoButton(buttonText, nav, press, {}, runtime);
  NoticeDialog dialog(*runtime, std::move(o));
  dialog.show();
}

void onCheckGlobalApiResult(const Ctx&) {
  log().log("_onCheckGlobalApiResultAction");
  // The checks reach the page through the published context.
  Checker::checkAll(globals().context);
}

void onPressTabButtonEffect(int tab, const Ctx& ctx) {
  log().log("_onPressTabButtonAction, payload: " + std::to_string(tab));
  // The comparison needs the old tab, so this effect has to see the state before reduceTab changes
  // it. Pressing the selected tab again starts no data update.
  if (auto s = ctx.current(); s && tab != s->selectedTab) ShellServices::startUpdateGlobalData(ctx.runtime(), false);
  auto later = [](Ctx ctx, int ms) -> Task<void> {
    co_await sleepMs(ms);
    if (!isContextAlive(ctx, true)) co_return;
    co_await checkVpnStatus(ctx);
  };
  // Every press schedules its own check, even on the selected tab: after 700 ms for tab 1, after
  // 1500 ms otherwise.
  ctx.spawn(later(ctx, tab == 1 ? 700 : 1500));
}

// The scaffold's own repaint is the reducer's counter; this passes the same update on to the pages
// that keep their own state.
void onUpdateUiEffect(const Ctx& ctx) {
  ctx.broadcast(NodeAction::updateMainUI());
  ctx.broadcast(UserAction::updateMainUI());
  ctx.broadcast(ProductAction::updateUi());
}

Task<void> onInit(Action, Ctx ctx) {
  log().log("_onInitStateAction");
  // Published before the first wait, so services can already find the page during the 300 ms
  // below.
  HomeScaffold::set(ctx);
  // The tabs live as long as the scaffold and hear its broadcasts.
  if (auto s = ctx.current()) {
    for (const auto& tab : s->tabs) ctx.mountChild(tab);
  }
  auto& g = globals();
  // The old registration goes first: its handle is about to be overwritten, and without the handle
  // that observer could no longer be unregistered.
  BrightnessObserver::unregister(g.brightness);
  if (auto* rt = ctx.runtime()) {
    g.brightness = BrightnessObserver::registerObserver(*rt, [ctx] {
      if (!isContextAlive(ctx)) return;
      log().log("主题刷新 dispatch updateUI");
      ctx.dispatch(ScaffoldAction::updateUI());
    });
  }
  // The hook outlives this call and holds a copy of the context, so it checks for a live page
  // before it dispatches. onDispose replaces it with an empty one.
  ThemeManager::setThemeChangeHook([ctx] {
    if (isContextAlive(ctx)) ctx.dispatch(ScaffoldAction::updateUI());
  });
  co_await sleepMs(300);
  if (!isContextAlive(ctx, true)) co_return;
  const bool answered = co_await checkVpnStatus(ctx);
  // Auto-connect waits for a real answer: without one, the machine's disconnected state may be
  // wrong and a core that already runs would be started again.
  if (answered && isContextAlive(ctx)) tryAutoConnectOnOpen(ctx);
}

void onDispose(const Action&, const Ctx& ctx) {
  HomeScaffold::clearIf(ctx.page().get());
  ThemeManager::setThemeChangeHook({});
  auto& g = globals();
  BrightnessObserver::unregister(g.brightness);
  g.brightness.reset();
}

Task<void> onAppLifecycle(Action a, Ctx ctx) {
  const std::string state = a.payload.is_string() ? a.payload.get<std::string>() : std::string();
  log().log("_onDidChangeAppLifecycleStateAction, payload: AppLifecycleState." + state);
  HomeScaffold::set(ctx);
  // Told of each lifecycle change, so it has to stand before the early return for states other
  // than resumed.
  ScaffoldConnection::get().setSelfHealAppForeground(state == "resumed");
  if (state != "resumed" || !isContextAlive(ctx)) co_return;
  ShellServices::startUpdateGlobalData(ctx.runtime(), false);
  // A first check that throws a std::exception is only logged, so the second one 300 ms later
  // still runs.
  try {
    // false: on resume another route may cover the home page, and the state is reconciled all the
    // same. The second check below does ask for the active route.
    co_await checkVpnStatus(ctx, false);
  } catch (const std::exception& e) {
    log().log(std::string("resumed: VPN 状态同步异常: ") + e.what());
  }
  co_await sleepMs(300);
  if (!isContextAlive(ctx, true)) co_return;
  co_await checkVpnStatus(ctx);
}

ScaffoldState reduceSwitching(ScaffoldState s, ProxySwitching change) {
  const bool switching = change.switching;
  core::Logger::get("/home/scaffold/reducer")
      .log(std::string("_onSwitchingProxyAction, 正在切换中? ") + (switching ? "true" : "false"));
  s.isSwitchingProxy = switching;
  // While a switch runs, text and colour stay as they were. Once it ends they follow the state
  // sent along: connected or backgroundReload gives the green look, anything else the orange one.
  if (!switching) {
    const bool on = connectedLook(change.state);
    s.buttonText = on ? "已连接" : "点击连接";
    s.buttonColor = on ? kButtonGreen : kButtonOrange;
  }
  return s;
}

ScaffoldState reduceTab(ScaffoldState s, int tab) {
  core::Logger::get("/home/scaffold/reducer").log("_onPressTabButtonAction");
  // With tab 0 selected, 1 moves to the user page, while 0, 2 or -1 return the state unchanged.
  if (tab == s.selectedTab || tab < 0 || tab > 1) return s;
  s.selectedTab = tab;
  return s;
}

ScaffoldState initState(const Json& params) {
  ScaffoldState s;
  s.tabs = {Routes::buildPage("/node/home"), Routes::buildPage("/user/home")};
  if (params.is_object()) {
    const auto it = params.find("tab");
    // The tab comes as a list of texts: {"tab": ["1"]} opens the user page, while "5", an empty
    // list or a bare number keeps the default.
    if (it != params.end() && it->is_array() && !it->empty() && (*it)[0].is_string()) {
      try {
        const int tab = std::stoi((*it)[0].get<std::string>());
        if (tab == 0 || tab == 1) s.selectedTab = tab;
      } catch (const std::exception&) {
        // Not a number: the first tab.
      }
    }
  }
  return s;
}

}  // namespace

std::shared_ptr<const PageDef<ScaffoldState>> HomeScaffoldPage::def() {
  // Built once and shared by all scaffold pages, so what belongs to a single page must live in
  // ScaffoldState or the context, not in these handlers.
  static const auto d = [] {
    auto def = std::make_shared<PageDef<ScaffoldState>>();
    def->initState = initState;
    def->effect.on(lifecycle::init, onInit)
        .consume(lifecycle::dispose, onDispose)
        .consume(lifecycle::build, [](const Action&, const Ctx& ctx) { HomeScaffold::set(ctx); })
        .consume(lifecycle::reassemble,
                 [](const Action&, const Ctx& ctx) {
                   log().log("_onReassembleAction");
                   HomeScaffold::set(ctx);
                   // Pressing the tab already selected changes no tab and starts no data update;
                   // what it brings is the delayed status check.
                   if (auto s = ctx.current()) ctx.dispatch(ScaffoldAction::pressTabButton(s->selectedTab));
                 })
        .on(lifecycle::appLifecycle, onAppLifecycle)
        .consume(ScaffoldAction::pressSwitchProxyButton, onPressSwitchProxyButton)
        .on(ScaffoldAction::switchProxyNode, onSwitchProxyNode)
        .consume(ScaffoldAction::nodeConnectStatusInvalid, onNodeConnectStatusInvalid)
        .consume(ScaffoldAction::checkGlobalApiResult, onCheckGlobalApiResult)
        .then(ScaffoldAction::pressTabButton, onPressTabButtonEffect)
        .then(ScaffoldAction::updateUI, onUpdateUiEffect);
    def->reducer.on(ScaffoldAction::switchingProxy, reduceSwitching)
        .on(ScaffoldAction::pressTabButton, reduceTab)
        .on(ScaffoldAction::updateUI, [](ScaffoldState s) {
          // No other field changes here; the counter is what makes the new state differ from the
          // old one.
          s.repaint++;
          return s;
        });
    def->view = [](const ScaffoldState& s, const Ctx& ctx, ViewService<ScaffoldState>&) { return view(s, ctx); };
    // The home screen is the root: back never leaves it.
    def->mayPop = [](const ScaffoldState&) { return false; };
    return def;
  }();
  return d;
}

PagePtr HomeScaffoldPage::make(const Json& params) { return pageFactory<ScaffoldState>(def())(params); }

std::optional<Ctx> HomeScaffold::get() {
  auto& c = globals().context;
  // A context may still be published after its page was unmounted; callers then get nullopt, the
  // same as with none.
  if (!c || !c->ctx().mounted()) return std::nullopt;
  return c->ctx();
}

void HomeScaffold::set(const Ctx& ctx) {
  auto& c = globals().context;
  // Called on init, build, reassemble and lifecycle changes, so the wrapper is kept while the page
  // stays the same and replaced only for another page.
  if (!c || c->ctx().page() != ctx.page()) c = std::make_shared<PageScaffoldContext>(ctx);
  Global::scaffoldContext = c;
}

void HomeScaffold::clearIf(const MountedPage* page) {
  auto& c = globals().context;
  // Compares pages, so an old scaffold's dispose does not withdraw a newer one that has already
  // published itself.
  if (c && c->ctx().page().get() == page) {
    c.reset();
    Global::scaffoldContext.reset();
  }
}

bool HomeScaffold::dispatch(const Action& action) {
  auto c = get();
  // With no mounted scaffold the action is dropped, not queued; false tells the caller so.
  if (!c) return false;
  c->dispatch(action);
  return true;
}

bool HomeScaffold::broadcast(const Action& action) {
  auto c = get();
  if (!c) return false;
  c->broadcast(action);
  return true;
}

bool ScaffoldUiSink::scaffoldMounted() { return HomeScaffold::get().has_value(); }

void ScaffoldUiSink::switchingProxy(bool switching) {
  // The state is read at the time of the call and travels with the action, so a later change of
  // the machine does not alter the look this action settles.
  HomeScaffold::dispatch(ScaffoldAction::switchingProxy({switching, Machine::current()}));
}

void ScaffoldUiSink::updateNodeMainUi() { HomeScaffold::broadcast(NodeAction::updateMainUI()); }

void ScaffoldUiSink::connectionChanged() { AppDataStore::shared()->refresh(); }

bool ScaffoldUiSink::showBatteryOptPrompt() {
  auto c = HomeScaffold::get();
  // The shell:: prefix is needed, as the bare name would find this member again.
  return c && c->runtime() && shell::showBatteryOptPrompt(*c->runtime());
}

bool ScaffoldUiSink::showHealthDropPrompt() {
  auto c = HomeScaffold::get();
  // A missing page or runtime gives false just as a failed dialog does, and the proxy service then
  // falls back to a toast.
  return c && c->runtime() && shell::showHealthDropPrompt(*c->runtime());
}

void ScaffoldUiSink::updateTrayMenu() {
  auto c = HomeScaffold::get();
  // The tray is updated even without a home page; updateTray then gets a null runtime.
  ShellServices::updateTray(c ? c->runtime() : nullptr);
}

}  // namespace zvk::shell
