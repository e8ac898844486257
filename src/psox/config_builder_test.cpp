#include "psox/config_builder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "core/log/log_capture.h"
#include "coresvc/config/config_check.h"
#include "psox/android_antiblock.h"

namespace zvk::psox {
namespace {

const std::string kRealityKey = "Zt3Q" + std::string(38, 'x') + "A";

Json realityProtocols() {
  return Json::array({Json{{"type", "vless-reality"},
                           {"port", 8443},
                           {"server_name", "www.example.com"},
                           {"public_key", kRealityKey},
                           {"short_id", "0a1b2c3d"},
                           {"flow", "xtls-rprx-vision"},
                           {"fingerprint", "chrome"}}});
}

Json hkNode() {
  return Json{{"node_id", 1},         {"name", "HK 01"},     {"image_url", "hk"},
              {"server_ip", "203.0.113.10"}, {"server_port", 443}, {"password", "pw-hk"},
              {"ssl_sni", "hk.example.com"}};
}

Json jpNode() {
  return Json{{"node_id", 5},
              {"name", "JP 01"},
              {"image_url", "https://cdn.example.com/flags/jp.png"},
              {"server_ip", "203.0.113.50"},
              {"server_port", "8443"},
              {"password", "pw-jp"},
              {"ssl_sni", ""},
              {"protocols", realityProtocols()}};
}

Json runtimeRule(const char* type, const char* value, const char* action, int target = 0) {
  return Json{{"id", std::string("r_") + value}, {"type", type}, {"value", value}, {"action", action},
              {"target_node_id", target}, {"target_node_name", ""}, {"enabled", true}, {"order", 0}};
}

Json userRules() {
  return Json::array({
      runtimeRule("DOMAIN_SUFFIX", "google.com", "PROXY_DEFAULT"),
      runtimeRule("DOMAIN_SUFFIX", "youtube.com", "PROXY_DEFAULT"),
      runtimeRule("DOMAIN", "baidu.com", "DIRECT"),
      runtimeRule("DOMAIN_KEYWORD", "ads", "REJECT"),
      runtimeRule("IP_CIDR", "10.8.0.0/16", "DIRECT"),
      runtimeRule("IP_CIDR", "300.1.1.1/8", "DIRECT"),
      runtimeRule("GEOIP", " JP ", "PROXY_NODE", 5),
      runtimeRule("GEOIP", "private", "DIRECT"),
      runtimeRule("PORT", "22", "DIRECT"),
      runtimeRule("PROCESS_NAME", "C:\\Games\\Steam\\.*", "DIRECT"),
      runtimeRule("DOMAIN", "netflix.com", "PROXY_NODE", 99),
      runtimeRule("DOMAIN_SUFFIX", "jp.example", "PROXY_NODE", 5),
  });
}

ProxySoxBuildInput baseInput() {
  ProxySoxBuildInput in;
  in.domesticDns = "223.5.5.5";
  in.controllerPort = 9090;
  in.mixedPort = 7890;
  in.ruleSetDir = "C:\\zevkaro\\bin\\";
  in.setNode(hkNode());
  return in;
}

struct Case {
  const char* name;
  std::function<void(ProxySoxBuildInput&)> setUp;
};

const Case kCases[] = {
    {"tun_smart_rules",
     [](ProxySoxBuildInput& in) {
       in.tunActive = true;
       in.proxyMode = 1;
       in.rules = userRules();
       in.ruleNodes = Json::array({jpNode()});
       in.userDnsDomain = " Corp.Example.COM. ";
       in.logLevel = "info";
       in.logOutput = "C:\\run\\psox_output.log";
     }},
    {"tun_smart_overseas",
     [](ProxySoxBuildInput& in) {
       in.tunActive = true;
       in.proxyMode = 2;
       in.multiplex = false;
       in.userDnsDomain = "single";
       in.availableRuleSets = std::set<std::string>{"geosite-cn", "geoip-cn", "geosite-geolocation-!cn"};
     }},
    {"system_proxy_overseas_lan",
     [](ProxySoxBuildInput& in) {
       in.proxyMode = 1;
       in.allowLan = true;
       in.tcpFastOpen = false;
       in.availableRuleSets = std::set<std::string>{"geosite-cn", "geoip-cn", "geosite-geolocation-!cn"};
     }},
    {"system_proxy_global_rules",
     [](ProxySoxBuildInput& in) {
       in.proxyMode = 3;
       in.rules = userRules();
       in.ruleNodes = Json::array({jpNode()});
       in.availableRuleSets = std::set<std::string>{"geosite-cn", "geoip-cn"};
     }},
    {"manual_tun_active",
     [](ProxySoxBuildInput& in) {
       in.tunActive = true;
       in.proxyMode = 4;
       in.rules = userRules();
       in.ruleNodes = Json::array({jpNode()});
     }},
    {"tun_global_geoip_cn_direct",
     [](ProxySoxBuildInput& in) {
       in.tunActive = true;
       in.proxyMode = 3;
       in.rules = Json::array({runtimeRule("GEOIP", "cn", "DIRECT")});
     }},
    {"selector_recovery_reality",
     [](ProxySoxBuildInput& in) {
       Json selected = hkNode();
       selected["protocols"] = realityProtocols();
       in.setNode(selected);
       in.proxyMode = 1;
       in.selectedNodeTag = ProxySoxConfigBuilder::buildProxyOutboundTag(selected);
       Json noPassword = Json{{"node_id", 6}, {"name", "SG 01"}, {"server_ip", "203.0.113.60"}, {"server_port", 443}};
       Json realityOnly = Json{{"node_id", 7},           {"name", "US 01"},        {"image_url", "us"},
                               {"server_ip", "203.0.113.70"}, {"password", "pw-us"},    {"reality_only", true},
                               {"protocols", realityProtocols()}};
       in.selectorNodes = Json::array({selected, jpNode(), noPassword, realityOnly});
       in.recoveryEntryIps = Json{{"203.0.113.10", {"203.0.113.11", "203.0.113.12"}}};
       in.rules = Json::array({runtimeRule("DOMAIN_SUFFIX", "jp.example", "PROXY_NODE", 5)});
       in.ruleNodes = Json::array({jpNode()});
       in.availableRuleSets = std::set<std::string>{};
     }},
    {"reality_only_selected",
     [](ProxySoxBuildInput& in) {
       Json node = hkNode();
       node["reality_only"] = true;
       node["protocols"] = realityProtocols();
       in.setNode(node);
       in.proxyMode = 3;
     }},
};

std::string testdataPath(const std::string& name) {
  return std::string(ZVK_SOURCE_DIR) + "/src/psox/testdata/" + name + ".json";
}

TEST(ConfigBuilderTest, WholeDocumentsPerMode) {
  const bool update = std::getenv("ZVK_UPDATE_TESTDATA") != nullptr;
  for (const auto& c : kCases) {
    ProxySoxBuildInput in = baseInput();
    c.setUp(in);
    const std::string got = ProxySoxConfigBuilder::build(in).dump(2) + "\n";
    const std::string path = testdataPath(c.name);
    if (update) {
      std::ofstream(path) << got;
      continue;
    }
    std::ifstream file(path);
    ASSERT_TRUE(file) << path;
    std::stringstream expected;
    expected << file.rdbuf();
    EXPECT_EQ(got, expected.str()) << c.name;
  }
}

// In TUN mode the core service checks and rewrites the document before the
// core runs; every TUN document built here must pass that check.
TEST(ConfigBuilderTest, TunDocumentsPassTheCoreServiceCheck) {
  for (const auto& c : kCases) {
    ProxySoxBuildInput in = baseInput();
    c.setUp(in);
    const Json doc = ProxySoxConfigBuilder::build(in);
    bool tun = false;
    for (const auto& inbound : doc["inbounds"]) tun = tun || inbound["type"] == "tun";
    if (!tun) continue;
    coresvc::JsonValue value;
    ASSERT_TRUE(coresvc::json_parse(doc.dump(), value)) << c.name;
    coresvc::CheckedConfig checked;
    EXPECT_TRUE(coresvc::check_config(std::move(value), "C:\\zevkaro\\bin", "zevkaro-tun", "secret", checked))
        << c.name;
    EXPECT_EQ(checked.mixed_port, 7890u) << c.name;
  }
}

// Without TUN the client's own session secret guards the controller; with TUN
// the service puts in its secret and refuses any other.
TEST(ConfigBuilderTest, ControllerSecretOnlyWhereNoServiceSetsOne) {
  ProxySoxBuildInput in = baseInput();
  in.controllerSecret = std::string(64, 'c');
  EXPECT_EQ(ProxySoxConfigBuilder::build(in)["experimental"]["clash_api"]["secret"], std::string(64, 'c'));
  in.tunActive = true;
  const Json tun = ProxySoxConfigBuilder::build(in);
  EXPECT_FALSE(tun["experimental"]["clash_api"].contains("secret"));
  coresvc::JsonValue value;
  ASSERT_TRUE(coresvc::json_parse(tun.dump(), value));
  coresvc::CheckedConfig checked;
  EXPECT_TRUE(coresvc::check_config(std::move(value), "C:\\zevkaro\\bin", "zevkaro-tun", "secret", checked));
}

// The core service refuses a TUN document naming a rule set outside its list;
// without TUN no service stands between the builder and the core.
TEST(ConfigBuilderTest, TunLeavesOutGeoipSetsTheCoreServiceRefuses) {
  core::LogCapture logs;
  for (const bool tun : {true, false}) {
    ProxySoxBuildInput in = baseInput();
    in.tunActive = tun;
    in.proxyMode = 3;
    in.rules = Json::array({runtimeRule("GEOIP", "nl", "DIRECT"), runtimeRule("GEOIP", "jp", "REJECT")});
    in.availableRuleSets = std::set<std::string>{"geoip-nl", "geoip-jp"};
    const Json doc = ProxySoxConfigBuilder::build(in);
    const std::string route = doc["route"].dump();
    EXPECT_EQ(route.find("geoip-nl") != std::string::npos, !tun) << route;
    EXPECT_NE(route.find("geoip-jp"), std::string::npos) << route;
    if (!tun) continue;
    coresvc::JsonValue value;
    ASSERT_TRUE(coresvc::json_parse(doc.dump(), value));
    coresvc::CheckedConfig checked;
    EXPECT_TRUE(coresvc::check_config(std::move(value), "C:\\zevkaro\\bin", "zevkaro-tun", "secret", checked));
    EXPECT_EQ(checked.rule_files, std::vector<std::string>{"geoip-jp.srs"});
  }
  EXPECT_TRUE(logs.contains("TUN 模式下核心服务不接受规则集 geoip-nl", "/psox/ProxySoxConfigBuilder"));
}

TEST(ConfigBuilderTest, RulesTheCoreWouldRefuseAreDroppedWithALogLine) {
  core::LogCapture logs;
  ProxySoxBuildInput in = baseInput();
  in.rules = userRules();
  const Json doc = ProxySoxConfigBuilder::build(in);
  const std::string text = doc["route"]["rules"].dump();
  EXPECT_EQ(text.find("300.1.1.1"), std::string::npos);
  EXPECT_EQ(text.find("proxy-99"), std::string::npos);
  EXPECT_EQ(text.find("jp-jp01-5"), std::string::npos);  // no rule nodes given: the target is undefined
  EXPECT_NE(text.find("10.8.0.0/16"), std::string::npos);
  EXPECT_TRUE(logs.contains("规则含无效 CIDR，已丢弃", "/psox/ProxySoxConfigBuilder"));
  EXPECT_TRUE(logs.contains("规则指向未定义的outbound，已丢弃", "/psox/ProxySoxConfigBuilder"));
}

TEST(ConfigBuilderTest, RealityOnlyNodesWithoutEntryFailTheBuild) {
  ProxySoxBuildInput in = baseInput();
  Json node = hkNode();
  node["reality_only"] = true;
  in.setNode(node);
  try {
    ProxySoxConfigBuilder::build(in);
    FAIL();
  } catch (const ConfigFormatError& e) {
    EXPECT_STREQ(e.what(), "invalid_reality_node");
  }
  in = baseInput();
  Json ruleNode = jpNode();
  ruleNode["reality_only"] = true;
  ruleNode["server_ip"] = "jp.example.com";
  in.ruleNodes = Json::array({ruleNode});
  try {
    ProxySoxConfigBuilder::build(in);
    FAIL();
  } catch (const ConfigFormatError& e) {
    EXPECT_STREQ(e.what(), "invalid_reality_rule_node");
  }
}

TEST(ConfigBuilderTest, TrojanChecksTheCertificateOfNamedServers) {
  ProxySoxBuildInput in = baseInput();
  EXPECT_EQ(ProxySoxConfigBuilder::build(in)["outbounds"][0]["tls"]["insecure"], false);
  Json bare = hkNode();
  bare["ssl_sni"] = " ";
  in.setNode(bare);
  const Json tls = ProxySoxConfigBuilder::build(in)["outbounds"][0]["tls"];
  EXPECT_EQ(tls["server_name"], "203.0.113.10");
  EXPECT_EQ(tls["insecure"], true);
}

TEST(ConfigBuilderTest, SelectorNeedsBothTagAndNodes) {
  ProxySoxBuildInput in = baseInput();
  in.selectedNodeTag = "hk-hk01-1";
  in.selectorNodes = Json::array();
  const Json doc = ProxySoxConfigBuilder::build(in);
  EXPECT_EQ(doc["outbounds"][0]["tag"], "trojan-out");
  EXPECT_EQ(doc["outbounds"].size(), 3u);
}

TEST(ConfigBuilderTest, NodeSettingsFillTheInputs) {
  ProxySoxBuildInput in;
  in.applyNodeSettings(Json{{"nodeAllowLanConnect", true},
                            {"nodeEnableMux", false},
                            {"nodeLogLevel", "debug"},
                            {"nodeCustomDns", " 119.29.29.29 "},
                            {"nodeCustomMixedPort", "10808"},
                            {"nodeEnableTun", true}});
  EXPECT_TRUE(in.allowLan);
  EXPECT_FALSE(in.multiplex);
  EXPECT_TRUE(in.tcpFastOpen);
  EXPECT_EQ(in.logLevel, "debug");
  EXPECT_EQ(in.domesticDns, "119.29.29.29");
  EXPECT_EQ(in.mixedPort, 10808);
  EXPECT_TRUE(in.tunActive);
  in.setNode(Json{{"server_ip", "1.2.3.4"}, {"ssl_sni", ""}});
  EXPECT_EQ(in.tlsServerName, "1.2.3.4");
}

}  // namespace
}  // namespace zvk::psox
