// The runner's route test: the running configuration decides through the
// stand-in core's router; without a core the offline prediction answers.
#include "route_check.h"

#include <gtest/gtest.h>

namespace zvk::standin {
namespace {

const Json kRunning = Json::parse(R"({
  "inbounds": [{"type": "mixed", "tag": "mixed-in", "listen": "127.0.0.1", "listen_port": 1080}],
  "outbounds": [{"type": "trojan", "tag": "node", "server": "127.0.0.2", "server_port": 443, "password": "pw"},
                {"type": "selector", "tag": "trojan-out", "outbounds": ["node"]},
                {"type": "direct", "tag": "direct"}, {"type": "block", "tag": "block"}],
  "route": {"rules": [{"ip_is_private": true, "action": "route", "outbound": "direct"},
                      {"domain_suffix": ["echo.test"], "action": "reject"},
                      {"domain": ["direct.test"], "action": "route", "outbound": "direct"}],
            "final": "trojan-out"},
  "experimental": {"clash_api": {"external_controller": "127.0.0.1:2"}}})");

TEST(RunnerRouteTest, TheRunningConfigurationDecides) {
  struct Case {
    const char* input;
    const char* action;
    const char* display;
  };
  const Case cases[] = {
      {"https://www.echo.test/path", "REJECT", "拦截"},
      {"direct.test", "DIRECT", "直连"},
      {"10.1.2.3", "DIRECT", "直连"},
      {"other.example", "PROXY_DEFAULT", "代理 → 东京"},
  };
  for (const auto& c : cases) {
    const Json answer = testRouteRuntime(Json{{"input", c.input}, {"proxyMode", 1}, {"rules", "[]"}, {"mainNodeName", "东京"}},
                                         kRunning);
    EXPECT_EQ(answer["action"], c.action) << c.input;
    EXPECT_EQ(answer["action_display"], c.display) << c.input;
    EXPECT_EQ(answer["needs_channel_probe"], false) << c.input;
  }
  // A configuration the core would refuse gives no answer; no core: the prediction.
  EXPECT_TRUE(testRouteRuntime(Json{{"input", "a.example"}}, Json{{"outbounds", 7}}).is_null());
  const Json offline = testRouteRuntime(Json{{"input", "a.example"}, {"proxyMode", 3}, {"rules", "[]"}}, nullptr);
  EXPECT_EQ(offline["source"], "基础预判");
}

}  // namespace
}  // namespace zvk::standin
