#include "shell/tray_menu.h"

#include <gtest/gtest.h>

#include "core/async/clock.h"
#include "core/async/spawn.h"
#include "core/log/log_capture.h"
#include "runner/plugins.h"
#include "runner/testing/fake_channels.h"
#include "shell/global.h"

namespace zvk::shell {
namespace {

using namespace std::chrono_literals;
using State = proxy::ProxyConnectionState;

std::vector<std::string> keys(const std::vector<TrayMenuItem>& menu) {
  std::vector<std::string> out;
  for (const auto& i : menu) out.push_back(i.type == "separator" ? "-" : i.key);
  return out;
}

const TrayMenuItem& byKey(const std::vector<TrayMenuItem>& menu, const std::string& key) {
  for (const auto& i : menu) {
    if (i.key == key) return i;
  }
  throw std::out_of_range("no item " + key);
}

TEST(TrayMenuLayout, FullMenuFollowsStateNodeModeAndAccount) {
  struct Case {
    const char* name;
    State state;
    Json node;
    Json mode;
    std::int64_t unread;
    const char* status;
    const char* toggle;
    bool toggleDisabled;
    std::array<bool, 3> checked;  // modes 1, 3, 4
    bool message;
  };
  const Json node = {{"node_id", 7}, {"name", "香港 01"}};
  const std::vector<Case> cases = {
      {"disconnected, no node", State::disconnected, Json::object(), 1, 0, "泽卡罗：已断开", "点击连接", true, {true, false, false}, false},
      {"disconnected, a node", State::disconnected, node, 3, 0, "泽卡罗：已断开", "点击连接", false, {false, true, false}, false},
      {"connected", State::connected, node, 4, 3, "泽卡罗：已连接", "断开连接", false, {false, false, true}, true},
      {"background reload", State::backgroundReload, node, 1, 0, "泽卡罗：已连接", "断开连接", false, {true, false, false}, false},
      {"mode 2 checks none", State::connecting, node, 2, 0, "泽卡罗：已断开", "点击连接", false, {false, false, false}, false},
      {"node id 0", State::disconnected, Json{{"node_id", 0}, {"name", "x"}}, 1, 0, "泽卡罗：已断开", "点击连接", true, {true, false, false}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TrayMenuInputs in{.state = c.state, .node = c.node, .mode = c.mode, .unreadCount = c.unread, .syncTime = "加载中"};
    const auto menu = DesktopTrayMenu::fullMenu(in);
    EXPECT_EQ(byKey(menu, "connect_status").label, c.status);
    EXPECT_TRUE(byKey(menu, "connect_status").disabled);
    EXPECT_EQ(byKey(menu, "toggle_proxy").label, c.toggle);
    EXPECT_EQ(byKey(menu, "toggle_proxy").disabled, c.toggleDisabled);
    EXPECT_EQ(byKey(menu, "switch_mode_1").checked, c.checked[0]);
    EXPECT_EQ(byKey(menu, "switch_mode_3").checked, c.checked[1]);
    EXPECT_EQ(byKey(menu, "switch_mode_4").checked, c.checked[2]);
    const auto k = keys(menu);
    EXPECT_EQ(std::count(k.begin(), k.end(), "account_message"), c.message ? 1 : 0);
  }
}

TEST(TrayMenuLayout, LabelsOrderAndFallbacks) {
  TrayMenuInputs in{.node = Json::object(), .mode = 1, .user = Json::object(), .unreadCount = 3, .syncTime = "加载中"};
  auto menu = DesktopTrayMenu::fullMenu(in);
  EXPECT_EQ(keys(menu), (std::vector<std::string>{"connect_status", "toggle_proxy", "-", "current_node", "switch_mode_1",
                                                  "switch_mode_3", "switch_mode_4", "-", "account_email", "account_flow",
                                                  "account_vip_time", "account_message", "sync_time", "-", "show_window",
                                                  "exit_app"}));
  EXPECT_EQ(byKey(menu, "current_node").label, "节点：未选择");
  EXPECT_EQ(byKey(menu, "switch_mode_1").label, "智能代理(推荐)");
  EXPECT_EQ(byKey(menu, "switch_mode_3").label, "全局代理");
  EXPECT_EQ(byKey(menu, "switch_mode_4").label, "手动代理");
  EXPECT_EQ(byKey(menu, "account_email").label, "邮箱：加载中");
  EXPECT_EQ(byKey(menu, "account_flow").label, "流量信息：加载中");
  EXPECT_EQ(byKey(menu, "account_vip_time").label, "套餐信息：加载中");
  EXPECT_EQ(byKey(menu, "account_message").label, "未读消息：3条");
  EXPECT_EQ(byKey(menu, "sync_time").label, "同步时间：加载中");
  EXPECT_TRUE(byKey(menu, "sync_time").disabled);

  in.user = {{"email", "a@b.cn"}, {"flow_cycle_info_text", "已用 1 GB / 100 GB"}, {"vip_time_text", "到期 2027-01-01"}};
  in.node = {{"node_id", 1}, {"name", "东京"}};
  menu = DesktopTrayMenu::fullMenu(in);
  EXPECT_EQ(byKey(menu, "current_node").label, "节点：东京");
  EXPECT_EQ(byKey(menu, "account_email").label, "邮箱：a@b.cn");
  EXPECT_EQ(byKey(menu, "account_flow").label, "已用 1 GB / 100 GB");
  EXPECT_EQ(byKey(menu, "account_vip_time").label, "到期 2027-01-01");

  const auto initial = DesktopTrayMenu::initialMenu();
  EXPECT_EQ(keys(initial), (std::vector<std::string>{"loading", "show_window", "-", "reset_data", "exit_app"}));
  EXPECT_EQ(byKey(initial, "loading").label, "初始化中");
  EXPECT_TRUE(byKey(initial, "loading").disabled);
}

// The menu over the fake runner, with every neighbour recorded.
struct TrayFixture : ::testing::Test {
  asio::io_context io;
  core::VirtualClock clock;
  core::ScopedClock scopedClock{clock};
  runner::FakeChannels channels;
  runner::ScopedChannels scopedChannels{channels};
  core::LogCapture log;

  State state = State::disconnected;
  bool transitioning = false;
  std::optional<std::int64_t> unread;
  std::vector<std::string> did;
  bool storeExists = true;

  void SetUp() override {
    DesktopTrayMenu::resetForTests();
    Global::localData = {{"selectedProxyMode", 1}, {"selectedNode", {{"node_id", 5}, {"name", "新加坡"}}}};
    channels.reply(runner::kTrayPlugin, "setIcon", true);
    channels.reply(runner::kTrayPlugin, "setContextMenu", true);
    channels.reply(runner::kTrayPlugin, "popUpContextMenu", true);
    channels.reply(runner::kProxyServiceChannel, "restoreWindow", true);
    TrayMenuSeams seams;
    seams.state = [this] { return state; };
    seams.isTransitioning = [this] { return transitioning; };
    seams.activeNode = [] { return std::optional<Json>(Global::localData["selectedNode"]); };
    seams.unreadCount = [this] { return unread; };
    seams.connect = [this]() -> Task<void> {
      did.push_back("connect");
      co_return;
    };
    seams.disconnect = [this]() -> Task<void> {
      co_await core::Clock::current().sleep(1000ms);
      did.push_back("disconnect@" + std::to_string(clock.wallMs() - start));
    };
    seams.setProxyMode = [this](int mode) -> Task<void> {
      did.push_back("mode " + std::to_string(mode));
      co_return;
    };
    seams.scaffoldMounted = [] { return true; };
    seams.openUserTab = [this] { did.push_back("user tab"); };
    seams.openMessages = [this] { did.push_back("messages"); };
    seams.clearStore = [this] {
      if (storeExists) did.push_back("clear");
      return storeExists;
    };
    seams.showNotice = [this](const std::string& text) { did.push_back("notice " + text); };
    seams.endApplication = [this] { did.push_back("end@" + std::to_string(clock.wallMs() - start)); };
    seams.spawn = [this](Task<void> t) { core::spawnDetached(io, std::move(t)); };
    DesktopTrayMenu::install(std::move(seams));
    start = clock.wallMs();
  }
  void TearDown() override {
    DesktopTrayMenu::resetForTests();
    Global::localData = Json::object();
  }

  void run(Task<void> t) { clock.run(io, std::move(t)); }
  void settle() { clock.advance(io, 1000ms); }
  Json lastMenu() const {
    auto sets = channels.callsOf("setContextMenu");
    return sets.empty() ? Json() : sets.back().argument["items"];
  }
  std::int64_t idOf(const std::string& key) const { return byKey(DesktopTrayMenu::currentMenu(), key).id; }
  void clickKey(const std::string& key) {
    const auto id = idOf(key);
    run([](std::int64_t id) -> Task<void> { co_await DesktopTrayMenu::handleClickById(id); }(id));
  }

  std::int64_t start = 0;
};

TEST_F(TrayFixture, InitialMenuStaysUntilTheFirstDataThenTheFullMenuReplacesIt) {
  run(DesktopTrayMenu::initTrayMenu());
  EXPECT_EQ(channels.callsOf("setIcon").at(0).argument["icon"], DesktopTrayMenu::kIconAsset);
  EXPECT_EQ(lastMenu()[0]["key"], "loading");
  EXPECT_TRUE(lastMenu()[0]["disabled"].get<bool>());

  // Before any data a rebuild is a no-op and a right press pops the initial menu up.
  run(DesktopTrayMenu::updateTrayMenu());
  DesktopTrayMenu::handleTrayEvent({{"event", "rightMouseDown"}});
  settle();
  EXPECT_EQ(channels.callsOf("setContextMenu").size(), 1u);
  EXPECT_EQ(channels.callsOf("popUpContextMenu").size(), 1u);
  EXPECT_FALSE(DesktopTrayMenu::rebuilt());

  unread = 0;
  run(DesktopTrayMenu::updateTrayMenu());
  EXPECT_TRUE(DesktopTrayMenu::rebuilt());
  EXPECT_EQ(lastMenu()[0]["key"], "connect_status");
  EXPECT_EQ(lastMenu()[3]["label"], "节点：新加坡");

  // From now on a right press rebuilds before the menu shows.
  state = State::connected;
  DesktopTrayMenu::handleTrayEvent({{"event", "rightMouseDown"}});
  settle();
  EXPECT_EQ(lastMenu()[0]["label"], "泽卡罗：已连接");
  EXPECT_EQ(channels.callsOf("popUpContextMenu").size(), 2u);
}

TEST_F(TrayFixture, ClicksReachTheirNeighbours) {
  unread = 2;
  struct Case {
    const char* key;
    State state;
    bool transitioning;
    std::vector<std::string> did;
    int restores;
  };
  const std::vector<Case> cases = {
      {"toggle_proxy", State::disconnected, false, {"connect"}, 0},
      {"toggle_proxy", State::connected, false, {"disconnect@1000"}, 0},
      {"toggle_proxy", State::backgroundReload, true, {"disconnect@1000"}, 0},
      {"toggle_proxy", State::connecting, true, {}, 0},
      {"toggle_proxy", State::disconnecting, true, {}, 0},
      {"switch_mode_1", State::connected, false, {"mode 1"}, 0},
      {"switch_mode_3", State::connected, false, {"mode 3"}, 0},
      {"switch_mode_4", State::disconnected, false, {"mode 4"}, 0},
      {"account_email", State::disconnected, false, {"user tab"}, 1},
      {"account_flow", State::disconnected, false, {"user tab"}, 1},
      {"account_vip_time", State::disconnected, false, {"user tab"}, 1},
      {"account_message", State::disconnected, false, {"messages"}, 1},
      {"show_window", State::disconnected, false, {}, 1},
      {"connect_status", State::connected, false, {}, 0},
      {"current_node", State::connected, false, {}, 0},
      {"sync_time", State::connected, false, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " in " + std::string(proxy::proxyConnectionStateName(c.state)));
    state = c.state;
    transitioning = c.transitioning;
    run(DesktopTrayMenu::updateTrayMenu());
    did.clear();
    const auto restoresBefore = channels.callsOf("restoreWindow").size();
    const auto setsBefore = channels.callsOf("setContextMenu").size();
    start = clock.wallMs();
    clickKey(c.key);
    settle();
    EXPECT_EQ(did, c.did);
    EXPECT_EQ(channels.callsOf("restoreWindow").size() - restoresBefore, static_cast<std::size_t>(c.restores));
    // Every click rebuilds the menu 100 ms later.
    EXPECT_EQ(channels.callsOf("setContextMenu").size() - setsBefore, 1u);
  }
}

TEST_F(TrayFixture, StaleMenuIdIsRefusedAndChangesNothing) {
  run(DesktopTrayMenu::initTrayMenu());
  const auto staleRepair = idOf("reset_data");
  unread = 0;
  run(DesktopTrayMenu::updateTrayMenu());
  const auto staleToggle = idOf("toggle_proxy");
  run(DesktopTrayMenu::updateTrayMenu());
  const auto setsBefore = channels.callsOf("setContextMenu").size();

  for (auto id : {staleRepair, staleToggle, std::int64_t{0}, std::int64_t{-1}, std::int64_t{1} << 40}) {
    DesktopTrayMenu::handleTrayEvent({{"event", "menuItemClick"}, {"id", id}});
  }
  DesktopTrayMenu::handleTrayEvent({{"event", "menuItemClick"}, {"id", "7"}});
  DesktopTrayMenu::handleTrayEvent({{"event", "menuItemClick"}});
  settle();
  EXPECT_TRUE(did.empty());
  EXPECT_EQ(channels.callsOf("setContextMenu").size(), setsBefore);
  EXPECT_TRUE(log.contains("忽略已过期的菜单项"));

  // The current id of the same key works.
  DesktopTrayMenu::handleTrayEvent({{"event", "menuItemClick"}, {"id", idOf("toggle_proxy")}});
  settle();
  EXPECT_EQ(did, std::vector<std::string>{"connect"});
}

TEST_F(TrayFixture, ExitWaitsForTheStopThenEnds310msLater) {
  unread = 0;
  state = State::connected;
  run(DesktopTrayMenu::updateTrayMenu());
  clickKey("exit_app");
  EXPECT_EQ(did, (std::vector<std::string>{"disconnect@1000", "end@1310"}));
}

TEST_F(TrayFixture, RepairClearsTheStoreShowsTheWindowAndTellsInTheWindow) {
  run(DesktopTrayMenu::initTrayMenu());
  clickKey("reset_data");
  EXPECT_EQ(did, (std::vector<std::string>{"clear", std::string("notice ") + DesktopTrayMenu::kRepairNotice}));
  EXPECT_EQ(channels.callsOf("restoreWindow").size(), 1u);

  did.clear();
  storeExists = false;
  run(DesktopTrayMenu::initTrayMenu());
  clickKey("reset_data");
  EXPECT_TRUE(did.empty());
  EXPECT_EQ(channels.callsOf("restoreWindow").size(), 1u);
}

TEST_F(TrayFixture, AWindowThatNeverRestoresCostsTwoSecondsAndTheTabStillOpens) {
  runner::MethodFault hang;
  hang.hang = true;
  channels.fault(runner::kProxyServiceChannel, "restoreWindow", hang);
  unread = 0;
  run(DesktopTrayMenu::updateTrayMenu());
  clickKey("account_email");
  EXPECT_EQ(did, std::vector<std::string>{"user tab"});
  EXPECT_GE(clock.wallMs() - start, 2000);
  EXPECT_LT(clock.wallMs() - start, 2200);
  EXPECT_TRUE(log.contains("restoreWindow failed after"));
}

}  // namespace
}  // namespace zvk::shell
