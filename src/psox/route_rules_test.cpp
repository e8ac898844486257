#include <gtest/gtest.h>

#include "psox/config_builder.h"
#include "psox/node_tls.h"

namespace zvk::psox {
namespace {

using B = ProxySoxConfigBuilder;

std::optional<Json> rule(const char* type, const char* value, const char* action = "DIRECT", Json target = 0) {
  return B::buildProxySoxRule(
      Json{{"type", type}, {"value", value}, {"action", action}, {"target_node_id", target}}, {{5, "jp-jp01-5"}});
}

TEST(RouteRulesTest, MatchMembersByType) {
  struct Case {
    const char* type;
    const char* value;
    const char* expected;  // null: no rule
  };
  const Case cases[] = {
      {"DOMAIN", " a.com", R"({"domain":[" a.com"],"action":"route","outbound":"direct"})"},
      {"DOMAIN_SUFFIX", "a.com", R"({"domain_suffix":["a.com"],"action":"route","outbound":"direct"})"},
      {"DOMAIN_KEYWORD", "ads", R"({"domain_keyword":["ads"],"action":"route","outbound":"direct"})"},
      {"IP_CIDR", "10.0.0.0/8", R"({"ip_cidr":["10.0.0.0/8"],"action":"route","outbound":"direct"})"},
      {"GEOIP", " CN ", R"({"rule_set":"geoip-cn","action":"route","outbound":"direct"})"},
      {"GEOIP", "Private", R"({"ip_is_private":true,"action":"route","outbound":"direct"})"},
      {"GEOIP", "../../x", nullptr},
      {"GEOIP", "c n", nullptr},
      {"APP_PACKAGE", " com.a ", R"({"package_name":["com.a"],"action":"route","outbound":"direct"})"},
      {"APP_PACKAGE", "  ", nullptr},
      {"PORT", "443", R"({"port":[443],"action":"route","outbound":"direct"})"},
      {"PORT", "0", nullptr},
      {"PORT", "65536", nullptr},
      {"PORT", "https", nullptr},
      {"PORT_RANGE", "1000:2000", R"({"port_range":["1000:2000"],"action":"route","outbound":"direct"})"},
      {"PORT_RANGE", "2000:1000", nullptr},
      {"PORT_RANGE", "5:5", nullptr},
      {"PORT_RANGE", "1:2:3", nullptr},
      {"PROCESS_NAME", "chrome.exe", R"({"process_name":["chrome.exe"],"action":"route","outbound":"direct"})"},
      {"UNKNOWN", "x", nullptr},
      {"DOMAIN", "", nullptr},
  };
  for (const auto& c : cases) {
    const auto built = rule(c.type, c.value);
    if (c.expected == nullptr) {
      EXPECT_FALSE(built) << c.type << " " << c.value;
    } else {
      ASSERT_TRUE(built) << c.type << " " << c.value;
      EXPECT_EQ(built->dump(), Json::parse(c.expected).dump()) << c.type << " " << c.value;
    }
  }
  EXPECT_FALSE(B::buildProxySoxRule(Json{{"type", "DOMAIN"}, {"value", "a.com"}}, {}));
}

TEST(RouteRulesTest, Actions) {
  EXPECT_EQ(rule("DOMAIN", "a.com", "REJECT")->dump(), R"({"domain":["a.com"],"action":"reject"})");
  EXPECT_EQ((*rule("DOMAIN", "a.com", "PROXY_DEFAULT"))["outbound"], "trojan-out");
  EXPECT_EQ((*rule("DOMAIN", "a.com", "SOMETHING"))["outbound"], "trojan-out");
  EXPECT_EQ((*rule("DOMAIN", "a.com", "PROXY_NODE", 5))["outbound"], "jp-jp01-5");
  EXPECT_EQ((*rule("DOMAIN", "a.com", "PROXY_NODE", "9"))["outbound"], "proxy-9");
}

TEST(RouteRulesTest, MergingRunsOfLikeRules) {
  const Json rules = Json::parse(R"([
    {"domain_suffix":["a.com"],"action":"route","outbound":"direct"},
    {"domain_suffix":["b.com"],"action":"route","outbound":"direct"},
    {"domain_suffix":["c.com"],"action":"route","outbound":"direct"},
    {"domain":["d.com"],"action":"route","outbound":"direct"},
    {"domain_suffix":["e.com"],"action":"route","outbound":"direct"},
    {"domain_suffix":["f.com"],"action":"route","outbound":"trojan-out"},
    {"rule_set":"geoip-cn","action":"route","outbound":"direct"},
    {"rule_set":"geoip-jp","action":"route","outbound":"direct"},
    {"ip_cidr":["1.0.0.0/8"],"action":"reject"},
    {"ip_cidr":["2.0.0.0/8"],"action":"reject"}])");
  const Json expected = Json::parse(R"([
    {"domain_suffix":["a.com","b.com","c.com"],"action":"route","outbound":"direct"},
    {"domain":["d.com"],"action":"route","outbound":"direct"},
    {"domain_suffix":["e.com"],"action":"route","outbound":"direct"},
    {"domain_suffix":["f.com"],"action":"route","outbound":"trojan-out"},
    {"rule_set":"geoip-cn","action":"route","outbound":"direct"},
    {"rule_set":"geoip-jp","action":"route","outbound":"direct"},
    {"ip_cidr":["1.0.0.0/8","2.0.0.0/8"],"action":"reject"}])");
  EXPECT_EQ(B::mergeConsecutiveRules(rules), expected);
  const Json dns = Json::parse(R"([{"domain":["a"],"action":"route","server":"dns-local"},
    {"domain":["b"],"action":"route","server":"dns-local"},{"domain":["c"],"action":"route","server":"dns-proxy"}])");
  EXPECT_EQ(B::mergeConsecutiveRules(dns, "server").size(), 2u);
  EXPECT_EQ(B::mergeConsecutiveRules(dns, "server")[0]["domain"], Json::parse(R"(["a","b"])"));
}

TEST(RouteRulesTest, ProcessMatches) {
  using P = std::pair<std::string, std::string>;
  const std::pair<const char*, P> cases[] = {
      {"chrome.exe", {"process_name", "chrome.exe"}},
      {" C:\\Program Files\\App\\app.exe ", {"process_path", "C:\\Program Files\\App\\app.exe"}},
      {"C:\\Games\\Steam\\.*", {"process_path_regex", "C:\\\\Games\\\\Steam\\\\.*"}},
      {"^.*\\\\chrome\\.exe$", {"process_path_regex", "^.*\\\\chrome\\.exe$"}},
      {"app\\d+.exe", {"process_path_regex", "app\\d+.exe"}},
      {"^(chrome", {"process_name", "^(chrome"}},
      {"/usr/bin/[abc", {"process_path", "/usr/bin/[abc"}},
      {"(?i)^chrome\\.exe$", {"process_path_regex", "(?i)^chrome\\.exe$"}},
      // Not a drive path (it starts with ^): \t stays an escape, \x and the last \ become literal.
      {"^C:\\tools\\x\\", {"process_path_regex", "^C:\\tools\\\\x\\\\"}},
  };
  for (const auto& [input, expected] : cases) {
    const auto got = B::classifyProcessMatch(input);
    ASSERT_TRUE(got) << input;
    EXPECT_EQ(*got, expected) << input;
  }
  EXPECT_FALSE(B::classifyProcessMatch("  "));
}

TEST(RouteRulesTest, OutboundTags) {
  EXPECT_EQ(B::buildProxyOutboundTag(Json{{"node_id", 123}, {"name", "HK 01"}, {"image_url", "hk"}}), "hk-hk01-123");
  EXPECT_EQ(B::buildProxyOutboundTag(Json{{"node_id", 5}, {"name", "香港"}}), "proxy-5");
  EXPECT_EQ(B::buildProxyOutboundTag(
                Json{{"node_id", "42"}, {"name", "东京"}, {"image_url", " https://cdn.example.com/f/JP.png "}}),
            "jp-42");
  EXPECT_EQ(B::buildProxyOutboundTag(Json{{"node_id", "abc"}, {"name", "X-1"}}), "x1-0");
  EXPECT_EQ(B::parseNodeIdFromOutboundTag("  hk-hk01-77 "), 77);
  EXPECT_EQ(B::parseNodeIdFromOutboundTag("proxy-5"), 5);
  EXPECT_EQ(B::parseNodeIdFromOutboundTag("trojan-out"), 0);
  EXPECT_EQ(B::parseNodeIdFromOutboundTag("__zvk_recovery_0_1"), 0);
  EXPECT_EQ(B::parseNodeIdFromOutboundTag("x-99999999999999999999"), 0);
  EXPECT_EQ(NodeTls::serverName(" sni.example ", "1.2.3.4"), "sni.example");
  EXPECT_EQ(NodeTls::serverName(Json(), " 1.2.3.4 "), "1.2.3.4");
}

TEST(RouteRulesTest, CidrsTheCoreAccepts) {
  for (const char* good : {"10.0.0.0/8", "10.1.2.3", "0.0.0.0/0", "2001:db8::/32", "::/0", "::1"}) {
    EXPECT_TRUE(B::validCidr(good)) << good;
  }
  for (const char* bad : {"10.0.0.0/33", "10.0.0/8", "10.0.0.256/32", "010.0.0.0/8", "10.0.0.0/", "10.0.0.0/08",
                          "2001:db8::/129", "fe80::1%1/64", "a.b.c.d/8", ""}) {
    EXPECT_FALSE(B::validCidr(bad)) << bad;
  }
  EXPECT_TRUE(B::isPlainName("geo_ip-1"));
  EXPECT_FALSE(B::isPlainName("a/b"));
  EXPECT_FALSE(B::isPlainName(""));
}

}  // namespace
}  // namespace zvk::psox
