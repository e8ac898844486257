#include <gtest/gtest.h>

#include "api/testing/standin_api_test.h"
#include "appdata/app_data.h"
#include "appdata/data_updates.h"
#include "core/log/log_capture.h"
#include "core/util/tools.h"
#include "proxy/cli_bridge/cli_bridge.h"
#include "proxy/connection_state_machine.h"
#include "proxy/proxy_service.h"
#include "runner/testing/fake_channels.h"
// The sign-in applies its answer through the shell's real update.
#include "shell/global.h"

namespace zvk::proxy {
namespace {

using runner::kCliBridgeChannel;
using runner::kProxyServiceChannel;

class CliBridgeTest : public api::test_support::StandinApiTest {
 protected:
  // scoped_ is a member and so exists before SetUp runs, which means init() finds the fake
  // channels as the current ones.
  void SetUp() override {
    StandinApiTest::SetUp();
    ProxyService::resetForTests();
    ConnectionStateMachine::resetForTests();
    ConnectionStateMachine::install({io_.get_executor(), nullptr, [](const Json&) {}});
    appdata::AppData::apiBody = Json{{"code", 0}, {"message", ""}, {"data", {{"user_data", {{"token", "tok-1"}}}}}};
    // Node 11 is complete but has its port as text. Node "12" has a text id, a text "online" and
    // no address, so the conversions and the fallbacks both get exercised.
    appdata::AppData::nodeGroupList = Json::array(
        {{{"name", "A"}, {"node_list", Json::array({{{"node_id", 11}, {"name", "HK"}, {"server_ip", "10.0.0.1"},
                                                     {"server_port", "443"}, {"password", "node-pw"}, {"ssl_sni", "hk.example"},
                                                     {"online", 1}, {"flag", "hk"}, {"traffic_rate", "1.0"}}})}},
         {{"name", "B"}, {"node_list", Json::array({{{"node_id", "12"}, {"name", "JP"}, {"online", "1"}}})}}});
    shell::Global::installDataUpdates();
    CliBridge::init();
  }
  // The bridge goes first: its subscription is static and would otherwise outlive channels_, which
  // ends with the fixture.
  void TearDown() override {
    CliBridge::resetForTests();
    appdata::DataUpdates::install({});
    ConnectionStateMachine::resetForTests();
    ProxyService::resetForTests();
    appdata::AppData::nodeGroupList = Json::array();
    appdata::AppData::apiBody = Json{{"code", nullptr}, {"message", ""}, {"data", Json::object()}};
    StandinApiTest::TearDown();
  }
  runner::CallResult cli(std::string method, Json argument = nullptr) {
    return core::runToEnd(io_, channels_.callApp(kCliBridgeChannel, std::move(method), std::move(argument)));
  }
  // A failed call is recorded but does not stop the test, and a reply that is not text comes back
  // as an empty string.
  std::string text(std::string method, Json argument = nullptr) {
    const auto result = cli(std::move(method), std::move(argument));
    EXPECT_TRUE(result.ok()) << result.describe();
    return result.value().is_string() ? result.value().get<std::string>() : "";
  }

  runner::FakeChannels channels_;
  // Declared after channels_, which it refers to, so it is destroyed first.
  runner::ScopedChannels scoped_{channels_};
};

TEST_F(CliBridgeTest, AppInfoAndNodeListComeInKeyOrder) {
  appdata::AppData::localData = {{"user", {{"email", "a@b.example"}, {"user_id", 7}, {"nickname", "n"}, {"expire_time", "2027-01-01"}}},
                              {"selectedNode", {{"node_id", "11"}, {"name", "HK"}}},
                              {"selectedProxyMode", 2}};
  EXPECT_EQ(text("cliGetAppInfo"),
            R"({"is_logged_in":true,"is_guest":false,"has_token":true,"email":"a@b.example","user_id":7,"nickname":"n",)"
            R"("expire_time":"2027-01-01","selected_node_id":11,"selected_node_name":"HK","proxy_mode":2})");
  // The token from SetUp is still there, so this user has a token without counting as logged in.
  // The missing mode reads as 1.
  appdata::AppData::localData = {{"user", {{"is_guest", true}, {"id", 9}}}};
  const auto guest = Json::parse(text("cliGetAppInfo"));
  EXPECT_EQ(guest["is_logged_in"], false);
  EXPECT_EQ(guest["has_token"], true);
  EXPECT_EQ(guest["user_id"], 9);
  EXPECT_EQ(guest["proxy_mode"], 1);
  EXPECT_FALSE(guest.contains("selected_node_id"));

  // The second entry shows the fallbacks: id "12" becomes 12, online "1" is false, and the absent
  // port and texts become 0 and "".
  EXPECT_EQ(text("cliGetNodeList"),
            R"([{"node_id":11,"name":"HK","group_name":"A","server_ip":"10.0.0.1","server_port":443,"ssl_sni":"hk.example",)"
            R"("online":true,"flag":"hk","traffic_rate":"1.0"},{"node_id":12,"name":"JP","group_name":"B","server_ip":"",)"
            R"("server_port":0,"ssl_sni":"","online":false,"flag":"","traffic_rate":""}])");
}

TEST_F(CliBridgeTest, ConnectNodeStoresTheSelectionAndAnswersItsData) {
  // The number 12 finds the node stored with the text id "12", and the absent proxy_mode is stored
  // as 1.
  const auto config = Json::parse(text("cliConnectNode", R"({"node_id": 12})"));
  EXPECT_EQ(appdata::AppData::localData["selectedNode"]["name"], "JP");
  EXPECT_EQ(appdata::AppData::localData["selectedProxyMode"], 1);
  EXPECT_EQ(config["proxy_mode"], 1);
  EXPECT_EQ(config["custom_rules"], "[]");
  EXPECT_TRUE(config["socks_port"].is_number_integer());
  std::vector<std::string> keys;
  for (const auto& [key, value] : config.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"server_ip", "server_port", "password", "ssl_sni", "proxy_mode", "allow_lan",
                                            "socks_port", "custom_rules", "extra_nodes"}));

  // An unknown node is a good reply with an error inside. Its mode 3 must not be stored, which the
  // later check for 1 confirms.
  EXPECT_EQ(text("cliConnectNode", R"({"node_id": 99, "proxy_mode": 3})"), R"({"error":"Node not found: 99"})");
  EXPECT_EQ(text("cliConnectNode", "{}"), R"({"error":"Node not found: null"})");
  EXPECT_EQ(appdata::AppData::localData["selectedNode"]["name"], "JP") << "nothing changed";

  // Arguments of the wrong type fail the call and change nothing.
  for (const Json& bad : {Json(R"({"node_id": "11"})"), Json(R"({"node_id": 11, "proxy_mode": "2"})"), Json("[1]"),
                          Json("not json"), Json(11)}) {
    // Each Json built from text holds that text unparsed, as the front end sends it. Json(11)
    // already fails for not being text. The case with mode "2" names an existing node, so it shows
    // that the mode is checked before the node is selected.
    const auto result = cli("cliConnectNode", bad);
    EXPECT_EQ(result.status(), runner::CallResult::Status::error) << bad.dump();
  }
  EXPECT_EQ(appdata::AppData::localData["selectedProxyMode"], 1);
  const auto unknown = cli("cliReboot");
  EXPECT_EQ(unknown.error().message, "Unknown CLI method: cliReboot");
}

TEST_F(CliBridgeTest, SignInReplacesTheSessionStopsTheProxyAndLogsNoSecret) {
  // Capturing starts before the first attempt, so the lines of the refused sign-ins are searched
  // as well.
  core::LogCapture logs;
  const auto password = service_->api().demoPassword();
  const auto wrong = Json::parse(text("cliAuthLogin", Json{{"email", "demo@example.com"}, {"password", "nope"}}.dump()));
  EXPECT_EQ(wrong["ok"], false);
  EXPECT_EQ(wrong["message"], "账号或密码错误");
  EXPECT_EQ(wrong["code"], 20001);
  // An email of the wrong type fails the call itself, unlike the wrong password above, which gets
  // a normal reply with ok set to false.
  EXPECT_EQ(cli("cliAuthLogin", R"({"email": 1, "password": "x"})").status(), runner::CallResult::Status::error);

  channels_.reply(kProxyServiceChannel, "stopVPN", true);
  // Forced to connected because the bridge stops the proxy only in that state or during a
  // background reload.
  ConnectionStateMachine::forceTransition(ProxyConnectionState::connected, "test");
  // The sign-in succeeds in spite of the spaces, and the reply must still return the address
  // untouched.
  const auto reply = Json::parse(text("cliAuthLogin", Json{{"email", " demo @example.com "}, {"password", password}}.dump()));
  EXPECT_EQ(reply["ok"], true);
  EXPECT_EQ(reply["email"], " demo @example.com ") << "as received";
  EXPECT_EQ(reply["message"], "登录成功");
  EXPECT_EQ(reply["user_id"], 10001);
  EXPECT_EQ(ConnectionStateMachine::current(), ProxyConnectionState::disconnected);
  EXPECT_EQ(channels_.callsOf("stopVPN").size(), 1u);
  const auto* token = core::Tools::find(&appdata::AppData::apiBody, {"data", "user_data", "token"});
  ASSERT_TRUE(token);
  EXPECT_EQ(*token, service_->api().demoToken());

  for (const auto& line : logs.lines()) {
    EXPECT_EQ(line.message.find(password), std::string::npos) << line.message;
    EXPECT_EQ(line.message.find(service_->api().demoToken()), std::string::npos) << line.message;
  }
  EXPECT_TRUE(logs.contains("CLI login attempt", "/common/CliBridge"));
}

}  // namespace
}  // namespace zvk::proxy
