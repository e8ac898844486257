// The home scaffold headless: auto-connect on open, the connect button, its
// busy look, the tab timers, the upsell dialog and the node switch, against a
// recording connection and the real connection state machine.
#include <gtest/gtest.h>

#include "core/log/log_capture.h"
#include "core/settings/settings.h"
#include "core/store/memory_storage.h"
#include "core/async/spawn.h"
#include "proxy/connection_state_machine.h"
#include "shell/account_checker.h"
#include "shell/global.h"
#include "shell/home/scaffold_connection.h"
#include "shell/home/scaffold_page.h"
#include "shell/node_labels.h"
#include "shell/routes/routes.h"
#include "shell/shell_services.h"
#include "shell/tools.h"
#include "ui/headless/headless_driver.h"

namespace zvk::shell {
namespace {

using namespace std::chrono_literals;
using ui::Finder;
using State = proxy::ProxyConnectionState;
using Machine = proxy::ConnectionStateMachine;

// Moves the state machine as the proxy service would, and records every call.
class FakeConnection : public ScaffoldConnection {
 public:
  // No value means the core gave no answer, which is different from false. Most tests set it so
  // that the start-up check neither reconciles the state machine nor auto-connects.
  std::optional<bool> native = false;
  bool selectorOk = true;
  std::vector<std::string> calls;

  Task<std::optional<bool>> checkVpnIsOpen() override {
    calls.push_back("check");
    co_return native;
  }
  void clearManualDisconnectRequested(const std::string& reason) override { calls.push_back("clear:" + reason); }
  // Both transitions happen before the coroutine returns, so a caller that awaits it finds the
  // machine already connected. The real machine then drives the screen through the installed sink.
  Task<void> startProxy() override {
    calls.push_back("start");
    Machine::transition(State::connecting, "user_connect");
    Machine::transition(State::connected, "connected");
    co_return;
  }
  Task<void> stopProxy() override {
    calls.push_back("stop");
    Machine::transition(State::disconnecting, "user_stop");
    Machine::transition(State::disconnected, "stopped");
    co_return;
  }
  // The answer decides the caller's next step: false makes it go on to reloadForNodeSwitch.
  Task<bool> switchNodeViaSelector() override {
    calls.push_back("switch");
    co_return selectorOk;
  }
  Task<void> reloadForNodeSwitch() override {
    calls.push_back("reload");
    co_return;
  }
  void ensureSelfHealGuardsRunning() override { calls.push_back("guards"); }

  // Compares whole strings, so a clear call has to be counted together with its reason, as in
  // "clear:user_manual_connect".
  int count(const std::string& call) const { return static_cast<int>(std::count(calls.begin(), calls.end(), call)); }
};

// The id is Json so that cases can pass 7, "7", "7a" or 7.5. Without a status the key is left out
// altogether, not set to null.
Json node(Json id, std::optional<std::string> status = std::nullopt) {
  Json n{{"node_id", std::move(id)}, {"name", "香港 01"}};
  if (status) n["connect_status"] = *status;
  return n;
}

class ScaffoldTest : public ::testing::Test {
 protected:
  // The table tests also call this by hand between cases, so it has to renew everything a case can
  // change: the globals, the settings, the machine, the fake and the recorded lists. The driver
  // itself is kept.
  void SetUp() override {
    Global::resetForTests();
    Routes::resetForTests();
    core::Settings::reset();
    Machine::resetForTests();
    // A new fake puts the call counts back to zero and its answers back to their defaults. It must
    // exist before the install below hands it over.
    conn = std::make_shared<FakeConnection>();
    updates.clear();
    toasts.clear();
    logs.clear();
    Machine::install({.executor = d.io().get_executor(), .ui = std::make_shared<ScaffoldUiSink>()});
    ScaffoldConnection::install(conn);
    // Keeps only the isInit flag of each refresh; the number of entries tells how many refreshes
    // were asked for.
    ShellServices::install({.updateGlobalData = [this](bool isInit, const std::string&) { updates.push_back(isInit); }});
    previousToast = Tools::setToastSink([this](const ToastRequest& t) { toasts.push_back(t.text); });
    // Each stub page draws nothing but its label, so finding that label proves which page is on
    // screen. The label is captured by value because the builders outlive this call.
    auto stub = [](std::string label) {
      return [label](const Json&) {
        return ui::BuilderPage::make([label](const ui::BuilderContext&) { return ui::text(label); });
      };
    };
    Routes::plug("/home/scaffold", HomeScaffoldPage::make);
    Routes::plug("/node/home", stub("节点页"));
    Routes::plug("/user/home", stub("我的页"));
    Routes::plug("/product/home", stub("套餐页"));
    Routes::defineOn(d.nav());
    // An empty object, so a test can set "selectedNode" or "user" by key. The single group below
    // keeps the "no groups" answer away from tests that are not about it.
    Global::localData = Json::object();
    Global::nodeGroupList = Json::array({Json{{"name", "组"}, {"node_list", Json::array({node(7)})}}});
  }
  // Pages are cleared first, while the connection, the services and the machine are still
  // installed, so whatever they do on closing does not meet a half-dismantled setup.
  void TearDown() override {
    d.nav().clear();
    Tools::setToastSink(previousToast);
    ScaffoldConnection::install(nullptr);
    ShellServices::install({});
    Machine::resetForTests();
    Routes::resetForTests();
    core::Settings::reset();
    Global::resetForTests();
  }

  // Opens the scaffold and lets its 300-ms start-up check run.
  void open(const std::string& path = "/home/scaffold") {
    d.mount(path);
    d.advance(300ms);
    d.pump();
  }
  void press() { d.tap(Finder::key("connect_button")); }
  // Call it after SetUp and before open: SetUp resets the settings, and the page has to find the
  // value when its start-up check runs. Storage is initialised before the write.
  void settingsWith(const std::string& key, Json value) {
    auto storage = std::make_shared<core::MemoryStorage>();
    d.run(core::Settings::init(storage));
    d.run(core::Settings::setNode(key, std::move(value)));
  }

  ui::HeadlessDriver d;
  std::shared_ptr<FakeConnection> conn = std::make_shared<FakeConnection>();
  std::vector<bool> updates;
  std::vector<std::string> toasts;
  Tools::ToastSink previousToast;
  core::LogCapture logs;
};

// Each row changes one condition of the start-up check. An id of "7" connects as node 7, while
// "7a" is handled like no selection at all; a banned node is skipped with its status in the log.
TEST_F(ScaffoldTest, AutoConnectOnOpenRunsOnlyForAnUsableSelectedNodeAfterTheCoreAnswered) {
  struct Case {
    const char* name;
    Json selected;
    std::optional<bool> native;
    bool settingOn;
    bool connects;
    const char* line;
  };
  const std::vector<Case> cases{
      {"no status", node(7), false, true, true, "自动连接 触发: node_id=7, name=香港 01"},
      {"normal", node(7, "NORMAL"), false, true, true, "自动连接 触发"},
      {"banned", node(7, "BAN_NO_TIME"), false, true, false, "自动连接 跳过: connect_status=BAN_NO_TIME"},
      {"no answer", node(7), std::nullopt, true, false, "_checkVpnStatus called"},
      {"no node", Json(), false, true, false, "自动连接 跳过: 没有选中的节点"},
      {"id as digits", node("7"), false, true, true, "自动连接 触发: node_id=7"},
      {"id as other text", node("7a"), false, true, false, "自动连接 跳过: 没有选中的节点"},
      {"setting off", node(7), false, false, false, "自动连接 跳过: 开关未开启"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // This first undoes the fixture's own SetUp, then each earlier case. The last SetUp in the
    // loop is undone by the test framework, so the calls stay paired.
    TearDown();
    SetUp();
    // The setting is written only for the case that turns it off. The other cases run without a
    // stored value and so also prove that it is on by default.
    if (!c.settingOn) settingsWith("nodeAutoConnectOnOpen", false);
    if (!c.selected.is_null()) Global::localData["selectedNode"] = c.selected;
    conn->native = c.native;
    open();
    EXPECT_EQ(conn->count("start"), c.connects ? 1 : 0);
    EXPECT_TRUE(logs.contains(c.line));
    // Without an answer from the core the auto-connect step is not reached, so the log holds
    // neither its trigger line nor a skip line.
    if (!c.native) {
      EXPECT_FALSE(logs.contains("自动连接"));
    }
    if (c.connects) {
      EXPECT_EQ(Machine::current(), State::connected);
      EXPECT_TRUE(d.exists(Finder::text("已连接")));
    }
  }
}

// The row with a connected machine has no node and no groups, yet expects "stop". It passes only
// if the state is looked at before the selection, so disconnecting never depends on a usable node.
TEST_F(ScaffoldTest, ConnectButtonPressByStateAndSelectedNode) {
  struct Case {
    const char* name;
    State state;
    Json selected;
    bool emptyGroups;
    const char* expectCall;  // "start", "stop" or "" (nothing)
    const char* toast;       // "" for none
  };
  const std::vector<Case> cases{
      {"normal node connects", State::disconnected, node(7, "NORMAL"), false, "start", ""},
      {"node without status connects", State::disconnected, node(7), false, "start", ""},
      {"no groups", State::disconnected, node(7, "NORMAL"), true, "", "暂无可用节点"},
      {"no node", State::disconnected, Json(), false, "", "请先选择节点"},
      {"wrong-typed id", State::disconnected, node(7.5), false, "", "请先选择节点"},
      {"connected disconnects whatever is selected", State::connected, Json(), true, "stop", ""},
      {"background reload disconnects", State::backgroundReload, node(7), false, "stop", ""},
      {"connecting ignores the press", State::connecting, node(7), false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    conn->native = std::nullopt;  // no reconciling, no auto-connect
    if (c.emptyGroups) Global::nodeGroupList = Json::array();
    if (!c.selected.is_null()) Global::localData["selectedNode"] = c.selected;
    open();
    // Done after open, so the start-up check has finished, and forced, so a row can begin in any
    // state without walking there. The pump lets the button take on that state's look before the
    // press.
    Machine::forceTransition(c.state, "test");
    d.pump();
    if (std::string(c.name) == "connecting ignores the press") {
      // The button is busy and disabled; a press that still arrives is dropped.
      ASSERT_FALSE(d.exists(Finder::text("点击连接")));
      HomeScaffold::dispatch(ScaffoldAction::pressSwitchProxyButton(c.selected));
      d.pump();
    } else {
      press();
    }
    d.pump();
    EXPECT_EQ(conn->count("start"), std::string(c.expectCall) == "start" ? 1 : 0);
    EXPECT_EQ(conn->count("stop"), std::string(c.expectCall) == "stop" ? 1 : 0);
    // A manual connect must also drop the remembered manual disconnect, once and with this exact
    // reason.
    if (std::string(c.expectCall) == "start") {
      EXPECT_EQ(conn->count("clear:user_manual_connect"), 1);
    }
    // Tests the first character, so "" stands for no toast. The whole list is compared, which also
    // catches a second toast.
    if (*c.toast) {
      EXPECT_EQ(toasts, std::vector<std::string>{c.toast});
    } else {
      EXPECT_TRUE(toasts.empty());
    }
  }
}

// Walks the button from resting to busy, back to resting and on to connected. The transitions
// reach it through ScaffoldUiSink, so each needs a pump before the tree is looked at.
TEST_F(ScaffoldTest, ButtonLooksFollowTheStateMachine) {
  conn->native = std::nullopt;
  open();
  EXPECT_TRUE(d.exists(Finder::text("点击连接")));
  const auto& resting = d.find(Finder::key("connect_button"));
  EXPECT_FALSE(resting.has("disabled"));

  Machine::transition(State::connecting, "test");
  d.pump();
  EXPECT_FALSE(d.exists(Finder::text("点击连接")));
  EXPECT_TRUE(d.exists(Finder::ofKind(ui::Kind::Progress)));
  EXPECT_TRUE(d.find(Finder::key("connect_button")).has("disabled"));

  // A settle that arrives while the machine still connects shows the resting orange.
  HomeScaffold::dispatch(ScaffoldAction::switchingProxy({false, Machine::current()}));
  d.pump();
  EXPECT_TRUE(d.exists(Finder::text("点击连接")));

  Machine::transition(State::connected, "test");
  d.pump();
  EXPECT_TRUE(d.exists(Finder::text("已连接")));
  // The view swaps only the orange for a theme colour, so the green of the connected state appears
  // in the dump unchanged.
  EXPECT_NE(d.dump().find(ui::colorText(kButtonGreen)), std::string::npos);
}

TEST_F(ScaffoldTest, TabPressRefreshesOnlyOnChangeAndChecksTheCoreLater) {
  conn->native = std::nullopt;
  open();
  // Opening the page has already asked the core, so later counts are measured from here and not
  // from zero.
  const int checks = conn->count("check");

  // Pressing the selected tab refreshes no data but still schedules a core check. It is due at
  // exactly 1500 ms: absent after 1499, present one millisecond later.
  d.tap(Finder::key("tab_nodes"));  // already selected
  EXPECT_TRUE(updates.empty());
  d.advance(1499ms);
  EXPECT_EQ(conn->count("check"), checks);
  d.advance(1ms);
  EXPECT_EQ(conn->count("check"), checks + 1);

  // A real change of tab refreshes the global data once, not as an initial load, and its own core
  // check has run by 700 ms, giving checks + 2 in all.
  d.tap(Finder::key("tab_me"));
  EXPECT_EQ(updates, std::vector<bool>{false});
  EXPECT_TRUE(d.exists(Finder::text("我的页")));
  d.advance(700ms);
  EXPECT_EQ(conn->count("check"), checks + 2);
}

// The query picks the second tab, whose index is 1, and is not part of topPath. A false answer
// from back means that the page was not popped.
TEST_F(ScaffoldTest, RouteParameterSelectsTheTabAndBackNeverLeaves) {
  conn->native = std::nullopt;
  open("/home/scaffold?tab=1");
  EXPECT_TRUE(d.exists(Finder::text("我的页")));
  EXPECT_FALSE(d.back());
  EXPECT_EQ(d.nav().topPath(), "/home/scaffold");
}

// The core reports a running connection while the machine still says disconnected. The machine is
// corrected and the guards start once, without a new start call. The selected node is usable, so
// only the corrected state can explain why auto-connect skips.
TEST_F(ScaffoldTest, CoreAnswerDifferingFromTheScreenIsReconciledWhenIdle) {
  conn->native = true;
  Global::localData["selectedNode"] = node(7);
  open();
  EXPECT_EQ(Machine::current(), State::connected);
  EXPECT_TRUE(logs.contains("_checkVpnStatus 状态不一致: native=true, ui=false"));
  EXPECT_EQ(conn->count("guards"), 1);
  EXPECT_EQ(conn->count("start"), 0);  // auto-connect sees connected
  EXPECT_TRUE(logs.contains("自动连接 跳过: 已连接或正在切换"));
}

// Checks that a banned node opens the dialog with its reason and never starts the connection.
// Buying traffic leaves the dialog beneath the plan page; the other two buttons close it on the
// way.
TEST_F(ScaffoldTest, UpsellDialogByNodeStatus) {
  struct Case {
    const char* status;
    bool productEntry;
    const char* button;   // "" when the dialog has no button
    const char* opened;   // the plan page's path after the press
    bool dialogStays;
  };
  const std::vector<Case> cases{
      {"BAN_FLOW_EXHAUST", true, "购买流量包", "/product/home?from=connect_failed&reason_type=flow_exhaust", true},
      {"BAN_NO_TIME", true, "续费VIP", "/product/home?from=connect_failed&reason_type=vip_time", false},
      {"BAN_LOW_LEVEL", true, "立即升级", "/product/home?from=connect_failed&reason_type=vip_time", false},
      {"BAN_NO_TIME", false, "", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.status) + (c.productEntry ? "" : " without the plan entry"));
    TearDown();
    SetUp();
    conn->native = std::nullopt;
    // This is the text the BAN_NO_TIME row expects on its button. The row without the plan entry
    // looks for the same text to prove that the button is gone.
    Global::localData["user"] = Json{{"product_buy_text", "续费VIP"}};
    Global::uiVisibleData = Json{{"global_entry_product", c.productEntry}};
    Global::localData["selectedNode"] = node(7, c.status);
    open();
    press();
    ASSERT_TRUE(d.exists(Finder::text("连接不成功")));
    // The optional can be dereferenced because each status in the table has a reason text. A new
    // row with an unknown status would break that.
    EXPECT_TRUE(d.exists(Finder::text(*NodeConnectStatus::parseReason(c.status))));
    EXPECT_EQ(conn->count("start"), 0);
    // The dialog still lies over the page but offers nothing to press, so the rest of the case
    // does not apply.
    if (!*c.button) {
      EXPECT_EQ(d.nav().kinds(), (std::vector<ui::EntryKind>{ui::EntryKind::page, ui::EntryKind::dialog}));
      EXPECT_FALSE(d.exists(Finder::text("续费VIP")));
      continue;
    }
    d.tap(Finder::text(c.button));
    d.pump();
    const auto kinds = d.nav().kinds();
    EXPECT_EQ(d.nav().topPath(), "/product/home");
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), ui::EntryKind::dialog), c.dialogStays ? 1 : 0);
    // topPath gives the path alone, so the from and reason_type parameters are checked through the
    // log line.
    EXPECT_TRUE(logs.contains(std::string("打开页面: ") + c.opened));
    if (!c.dialogStays) {
      // Leaving the plan page repaints the scaffold.
      const int before = d.nav().depth();
      d.back();
      d.pump();
      EXPECT_EQ(d.nav().depth(), static_cast<std::size_t>(before - 1));
    }
  }
}

// parseReason has no text for this code, so there is nothing to put in a dialog. The press must
// still end in a toast and must not connect.
TEST_F(ScaffoldTest, StatusWithoutReasonTextIsToldNotDropped) {
  conn->native = std::nullopt;
  Global::localData["selectedNode"] = node(7, "SOMETHING_NEW");
  open();
  press();
  EXPECT_EQ(toasts, std::vector<std::string>{"该节点暂不可用"});
  EXPECT_EQ(conn->count("start"), 0);
}

// The selector is tried first on each switch and reload runs only when it fails. After one success
// and one failure the counts are therefore two switches and one reload.
TEST_F(ScaffoldTest, NodeSwitchWhileConnectedFallsBackToReload) {
  conn->native = std::nullopt;
  open();
  Machine::forceTransition(State::connected, "test");
  d.pump();
  conn->selectorOk = true;
  HomeScaffold::broadcast(ScaffoldAction::switchProxyNode(node(8)));
  d.pump();
  EXPECT_EQ(conn->count("switch"), 1);
  EXPECT_EQ(conn->count("reload"), 0);
  conn->selectorOk = false;
  HomeScaffold::broadcast(ScaffoldAction::switchProxyNode(node(9)));
  d.pump();
  EXPECT_EQ(conn->count("switch"), 2);
  EXPECT_EQ(conn->count("reload"), 1);
}

TEST_F(ScaffoldTest, AbnormalAccountAnswerOpensTheNoticeThroughThePublishedContext) {
  conn->native = std::nullopt;
  int stops = 0;
  // The hook is static and captures a local by reference, so it is taken out again at the end of
  // the test, before that local is gone.
  Checker::stopProxy = [&]() -> Task<bool> {
    stops++;
    co_return true;
  };
  open();
  // An assertion that stops the test here, since the weak context is locked and dereferenced
  // below.
  ASSERT_FALSE(Global::scaffoldContext.expired());
  Global::lastAnswerCode = Checker::kAccountAbnormalCode;
  Global::imageTextData = Json{{"account_is_abnormal_text", "账号存在异常，请联系客服"}};
  Global::scaffoldContext.lock()->checkGlobalApiResult();
  d.pump();
  EXPECT_TRUE(d.exists(Finder::text("账号存在异常，请联系客服")));
  EXPECT_TRUE(d.exists(Finder::text("继续使用")));
  EXPECT_TRUE(d.exists(Finder::text("退出")));
  // Neither back nor a touch outside closes it.
  d.back();
  d.pump();
  EXPECT_TRUE(d.exists(Finder::text("继续使用")));
  d.tap(Finder::text("继续使用"));
  d.pump();
  EXPECT_FALSE(d.exists(Finder::text("继续使用")));
  Checker::stopProxy = nullptr;
  Global::lastAnswerCode = 0;
}

// The context must appear with the page and vanish with it. Resuming the app checks the core and
// refreshes the data at once, then checks a second time 300 ms later.
TEST_F(ScaffoldTest, ContextIsPublishedWhileThePageLivesAndResumeRechecks) {
  conn->native = std::nullopt;
  EXPECT_FALSE(HomeScaffold::get());
  open();
  EXPECT_TRUE(HomeScaffold::get());
  const int checks = conn->count("check");
  d.runtime().setAppLifecycle("resumed");
  d.pump();
  EXPECT_EQ(conn->count("check"), checks + 1);
  EXPECT_EQ(updates, std::vector<bool>{false});
  d.advance(300ms);
  EXPECT_EQ(conn->count("check"), checks + 2);
  d.nav().clear();
  EXPECT_FALSE(HomeScaffold::get());
  EXPECT_TRUE(Global::scaffoldContext.expired());
  // With the page gone the dispatch reports false and reaches nobody, so callers may use it
  // without checking for the page first.
  EXPECT_FALSE(HomeScaffold::dispatch(ScaffoldAction::updateUI()));
}

}  // namespace
}  // namespace zvk::shell
