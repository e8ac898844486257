// The runner's route test: the running configuration decides through the
// stand-in core's router; without a core the offline prediction answers.
#include "route_check.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core_config.h"
#include "router.h"

#include "psox/config_builder.h"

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

Json rule(const char* type, const char* value, const char* action, int node = 0) {
  return Json{{"id", std::string("r-") + value}, {"type", type}, {"value", value}, {"action", action},
              {"target_node_id", node}, {"target_node_name", node ? "大阪 05" : ""}, {"enabled", true}};
}

// The hosts map reaches the router the way it reaches the core: by the environment.
class HostsEnvironment {
 public:
  explicit HostsEnvironment(const char* json) { ::setenv("ZVK_STANDIN_HOSTS", json, 1); }
  ~HostsEnvironment() { ::unsetenv("ZVK_STANDIN_HOSTS"); }
};

// Every rule type the rule editor saves, built into a configuration by the
// client's own builder, judged by the stand-in's router.
TEST(RunnerRouteTest, EveryRuleTypeTheEditorSavesIsJudged) {
  const HostsEnvironment hosts(R"({"mapped.test": "203.0.113.9", "Echo.Test.": "127.0.0.1"})");
  const Json rules = Json::array({
      rule("DOMAIN", "exact.test", "REJECT"),
      rule("DOMAIN_SUFFIX", "suffix.test", "DIRECT"),
      rule("DOMAIN_KEYWORD", "adserver", "REJECT"),
      rule("IP_CIDR", "203.0.113.0/24", "DIRECT"),
      rule("IP_CIDR", "2001:db8:1::/48", "REJECT"),
      rule("GEOIP", "JP", "PROXY_NODE", 5),
      rule("GEOIP", "cn", "REJECT"),
      rule("PORT", "8443", "REJECT"),
      rule("PORT_RANGE", "9000:9100", "DIRECT"),
      rule("PROCESS_NAME", "game.exe", "REJECT"),
      rule("DOMAIN", "echo.test", "DIRECT"),
  });
  psox::ProxySoxBuildInput in;
  in.controllerPort = 9090;
  in.mixedPort = 7890;
  in.proxyMode = 3;
  in.ruleSetDir = "/rules";
  in.availableRuleSets = std::set<std::string>{"geoip-jp", "geoip-cn"};
  in.rules = rules;
  in.setNode(Json{{"node_id", 1}, {"name", "HK 01"}, {"image_url", "hk"}, {"server_ip", "127.0.0.2"},
                  {"server_port", 443}, {"password", "pw"}});
  in.ruleNodes = Json::array({Json{{"node_id", 5}, {"name", "JP 05"}, {"image_url", "jp"}, {"server_ip", "127.0.0.5"},
                                   {"server_port", 443}, {"password", "pw"}}});
  const Json running = psox::ProxySoxConfigBuilder::build(in);

  struct Case {
    const char* input;
    const char* action;
    const char* display;
  };
  const Case cases[] = {
      {"exact.test", "REJECT", "拦截"},
      {"www.exact.test", "PROXY_DEFAULT", "代理 → 东京"},  // DOMAIN is the whole name
      {"https://a.suffix.test/x", "DIRECT", "直连"},
      {"my-adserver.example", "REJECT", "拦截"},
      {"203.0.113.77", "DIRECT", "直连"},
      {"mapped.test", "PROXY_DEFAULT", "代理 → 东京"},  // no lookup in global mode: address rules see no address
      {"[2001:db8:1::5]:80", "REJECT", "拦截"},
      {"133.1.2.3", "PROXY_NODE", "代理 → 大阪 05"},  // the fixed country table
      {"114.114.114.114", "REJECT", "拦截"},
      {"127.0.0.1", "DIRECT", "直连"},  // private before any rule
      {"port.test:8443", "REJECT", "拦截"},
      {"port.test", "PROXY_DEFAULT", "代理 → 东京"},
      {"http://range.test:9050/x", "DIRECT", "直连"},
      {"ECHO.test", "DIRECT", "直连"},
      {"game.exe", "PROXY_DEFAULT", "代理 → 东京"},  // a route test carries no process
  };
  for (const auto& c : cases) {
    const Json answer = testRouteRuntime(
        Json{{"input", c.input}, {"proxyMode", 3}, {"rules", rules.dump()}, {"mainNodeName", "东京"}}, running);
    EXPECT_EQ(answer["action"], c.action) << c.input << " " << answer.dump();
    EXPECT_EQ(answer["action_display"], c.display) << c.input;
  }

  // Smart mode looks a name up after the overseas list: the country table then judges its address.
  in.proxyMode = 1;
  in.rules = Json::array();
  in.availableRuleSets = std::set<std::string>{"geoip-cn", "geosite-cn", "geosite-geolocation-!cn"};
  const Json smart = psox::ProxySoxConfigBuilder::build(in);
  const HostsEnvironment cnHosts(R"({"cn-site.test": "114.114.114.9", "github.com": "114.114.114.10"})");
  const Case smartCases[] = {
      {"cn-site.test", "DIRECT", "直连"},
      {"github.com", "PROXY_DEFAULT", "代理 → 东京"},  // the overseas list comes first
      {"www.baidu.com", "DIRECT", "直连"},
      {"unknown.test", "PROXY_DEFAULT", "代理 → 东京"},
  };
  for (const auto& c : smartCases) {
    const Json answer = testRouteRuntime(Json{{"input", c.input}, {"rules", "[]"}, {"mainNodeName", "东京"}}, smart);
    EXPECT_EQ(answer["action"], c.action) << c.input << " " << answer.dump();
  }
}

// Values with quotes, backslashes and emoji survive the configuration's text:
// the core reads the file the client writes and matches them as typed.
TEST(RunnerRouteTest, ValuesWithQuotesAndEmojiBuildAConfigurationTheCoreRuns) {
  const char* odd[] = {"say\"hi\".test", "back\\slash.test", "\xF0\x9F\x98\x80.test", "keyword\"😀"};
  Json rules = Json::array();
  for (const char* value : odd) rules.push_back(rule("DOMAIN", value, "REJECT"));
  rules.push_back(rule("DOMAIN_KEYWORD", "emoji😀\\\"", "DIRECT"));
  psox::ProxySoxBuildInput in;
  in.controllerPort = 9090;
  in.mixedPort = 7890;
  in.proxyMode = 3;
  in.rules = rules;
  in.setNode(Json{{"node_id", 1}, {"name", "HK 01"}, {"server_ip", "127.0.0.2"}, {"server_port", 443}, {"password", "p\"w😀"}});
  const auto path = std::filesystem::temp_directory_path() / ("zvk-odd-values-" + std::to_string(::getpid()) + ".json");
  std::ofstream(path, std::ios::binary) << psox::ProxySoxConfigBuilder::build(in).dump();
  const auto loaded = standins::loadConfigFile(path.string());
  std::filesystem::remove(path);
  ASSERT_TRUE(loaded.config) << loaded.error;
  for (const char* value : odd) EXPECT_TRUE(standins::routeDestination(*loaded.config, value, 443).rejected) << value;
  EXPECT_EQ(standins::routeDestination(*loaded.config, "an-emoji😀\\\"-name", 443).outbound, "direct");
  EXPECT_EQ(standins::routeDestination(*loaded.config, "emoji.test", 443).outbound, "trojan-out");
}

}  // namespace
}  // namespace zvk::standin
