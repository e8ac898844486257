// GCC 12 misreads Asio's coroutine frame allocator as a new/delete mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// The node tab inside the home scaffold: a press selects, switches while
// connected, refuses banned and malformed nodes without losing the selection;
// the proxy mode is stored once.
#include <gtest/gtest.h>

#include "api/global_data/home_load_status.h"
#include "proxy/connection_state_machine.h"
#include "screens/node/home/node_home_page.h"
#include "screens/node/settings/proxy_mode.h"
#include "screens/screens.h"
#include "shell/global.h"
#include "shell/home/scaffold_connection.h"
#include "shell/home/scaffold_page.h"
#include "shell/routes/routes.h"
#include "shell/shell_services.h"
#include "shell/tools.h"
#include "ui/headless/headless_driver.h"

namespace zvk::screens {
namespace {

using namespace std::chrono_literals;
using ui::Finder;
using State = proxy::ProxyConnectionState;
using Machine = proxy::ConnectionStateMachine;

class RecordingConnection : public shell::ScaffoldConnection {
 public:
  std::vector<std::string> calls;
  Task<std::optional<bool>> checkVpnIsOpen() override { co_return std::nullopt; }
  Task<bool> switchNodeViaSelector() override {
    calls.push_back("switch");
    co_return true;
  }
};

class NodeTabTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shell::Global::resetForTests();
    shell::Routes::resetForTests();
    Machine::resetForTests();
    Machine::install({.executor = d.io().get_executor(), .ui = std::make_shared<shell::ScaffoldUiSink>()});
    shell::ScaffoldConnection::install(conn);
    previousToast = shell::Tools::setToastSink([this](const shell::ToastRequest& t) { toasts.push_back(t.text); });
    installRoutes();
    shell::Routes::defineOn(d.nav());
    shell::Global::localData = Json{{"selectedNode", kFirst}, {"selectedProxyMode", 1}};
    shell::Global::nodeGroupList = Json::array(
        {Json{{"name", "亚洲"},
              {"node_list", Json::array({kFirst, kSecond, kBanned, kMalformed, "not a node", Json::array()})}},
         Json{{"name", "坏分组"}, {"node_list", "not a list"}}, 42});
    d.mount("/home/scaffold");
    d.advance(300ms);
  }
  void TearDown() override {
    d.nav().clear();
    shell::Tools::setToastSink(previousToast);
    shell::ScaffoldConnection::install(nullptr);
    Machine::resetForTests();
    shell::Routes::resetForTests();
    shell::Global::resetForTests();
  }
  Json selected() const { return shell::Global::localData["selectedNode"]; }

  const Json kFirst{{"node_id", 1}, {"name", "东京 01"}, {"connect_status", "NORMAL"}};
  const Json kSecond{{"node_id", 2}, {"name", "新加坡 02"}};
  const Json kBanned{{"node_id", 3}, {"name", "洛杉矶 VIP"}, {"connect_status", "BAN_LOW_LEVEL"}};
  const Json kMalformed{{"node_id", "4a"}, {"name", "异常节点"}};
  ui::HeadlessDriver d;
  std::shared_ptr<RecordingConnection> conn = std::make_shared<RecordingConnection>();
  std::vector<std::string> toasts;
  shell::Tools::ToastSink previousToast;
};

TEST_F(NodeTabTest, ShowsTheGroupsItCanReadAndSkipsTheRest) {
  EXPECT_TRUE(d.exists(Finder::text("亚洲")));
  EXPECT_TRUE(d.exists(Finder::text("新加坡 02")));
  EXPECT_TRUE(d.exists(Finder::text("异常节点")));
  EXPECT_FALSE(d.exists(Finder::text("坏分组")));
  EXPECT_TRUE(d.exists(Finder::text("未连接")));
}

TEST_F(NodeTabTest, PressByConnectionState) {
  // Disconnected: selects only.
  d.tap(Finder::text("新加坡 02"));
  EXPECT_EQ(selected(), kSecond);
  EXPECT_TRUE(conn->calls.empty());

  // Connected: selects, then the scaffold switches the running core.
  Machine::forceTransition(State::connected, "test");
  d.pump();
  d.tap(Finder::text("东京 01"));
  EXPECT_EQ(selected(), kFirst);
  EXPECT_EQ(conn->calls, std::vector<std::string>{"switch"});

  // A banned node while connected: the upsell dialog, the selection stays.
  d.tap(Finder::text("洛杉矶 VIP"));
  EXPECT_TRUE(d.exists(Finder::text("切换节点不成功")));
  EXPECT_EQ(selected(), kFirst);
  EXPECT_EQ(conn->calls.size(), 1u);
  d.dismiss();

  // During a transition presses are dropped.
  Machine::forceTransition(State::connecting, "test");
  d.pump();
  d.tap(Finder::text("新加坡 02"));
  EXPECT_EQ(selected(), kFirst);
}

TEST_F(NodeTabTest, MalformedNodeIsRefusedAndTheSelectionKept) {
  d.tap(Finder::text("异常节点"));
  EXPECT_EQ(toasts, std::vector<std::string>{"节点数据异常，请刷新后重试"});
  EXPECT_EQ(selected(), kFirst);
}

TEST_F(NodeTabTest, ProxyModeIsStoredOnceAndOnlyValidModes) {
  EXPECT_TRUE(d.run(handleSettingsSetProxyMode(1)));
  EXPECT_FALSE(d.run(handleSettingsSetProxyMode(3)));
  EXPECT_EQ(shell::Global::localData["selectedProxyMode"], 3);
  for (int bad : {0, 5, -1}) {
    EXPECT_FALSE(d.run(handleSettingsSetProxyMode(bad)));
    EXPECT_EQ(shell::Global::localData["selectedProxyMode"], 3);
  }
  d.tap(Finder::key("mode_2"));
  d.advance(300ms);
  EXPECT_EQ(shell::Global::localData["selectedProxyMode"], 2);
}

TEST_F(NodeTabTest, UserTabWithoutAnAccountSaysWhyAndOffersTheSignIn) {
  // The tab press's refresh answers nothing here.
  shell::ShellServices::install({.updateGlobalData = [](bool) {}});
  api::HomeLoadStatus::instance().reset();
  api::HomeLoadStatus::instance().recordResponse(Json{{"code", 30005}, {"data", nullptr}}, "");
  d.tap(Finder::key("tab_me"));
  EXPECT_TRUE(d.exists(Finder::text("登录已失效，请重新登录")));
  d.tap(Finder::text("重新登录"));
  EXPECT_EQ(d.nav().topPath(), "/user/account/switch");
  d.back();
  shell::Global::localData["user"] = Json{{"email", "demo@example.com"}};
  d.tap(Finder::key("tab_nodes"));
  d.tap(Finder::key("tab_me"));
  EXPECT_TRUE(d.exists(Finder::text("demo@example.com")));
  api::HomeLoadStatus::instance().reset();
  shell::ShellServices::install({});
}

}  // namespace
}  // namespace zvk::screens
