#include "troubleshoot/platform/probe_outbounds.h"

#include <gtest/gtest.h>

#include <set>

#include "psox/config_builder.h"

namespace zvk::troubleshoot {
namespace {

const Json kReality = {{"type", "vless-reality"},          {"port", 8443},
                       {"server_name", "www.example.com"}, {"public_key", "A" + std::string(41, 'b') + "A"},
                       {"short_id", "0a1B2c3D"},           {"flow", "xtls-rprx-vision"},
                       {"fingerprint", "chrome"}};

Json node(std::int64_t id, const std::string& flag, Json changes = Json::object()) {
  Json n = {{"node_id", id},
            {"server_ip", "192.0.2." + std::to_string(id)},
            {"server_port", 443},
            {"password", "pw-" + std::to_string(id)},
            {"ssl_sni", "node" + std::to_string(id) + ".example.com"},
            {"protocols", Json::array({"trojan"})},
            {"connect_status", "NORMAL"},
            {"image_url", " https://cdn.example.com/flags/" + flag + ".png?v=2 "}};
  n.update(changes);
  return n;
}

std::vector<std::string> tags(const Json& outbounds) {
  std::vector<std::string> out;
  for (const auto& o : outbounds) out.push_back(o["tag"]);
  return out;
}

TEST(ProbeOutbounds, BuildsRealityFirstThenTrojanAndRefusesWhatCannotBeDialled) {
  const Json both = node(1, "hk", {{"protocols", Json::array({kReality})}});
  const auto outbounds = probeOutbounds(both, "current", true);
  ASSERT_EQ(tags(outbounds), (std::vector<std::string>{"current_rvv", "current_trojan"}));
  EXPECT_EQ(outbounds[0].items().begin().key(), "type") << "the tag is added last to the REALITY outbound";
  const Json trojan = {{"tag", "current_trojan"},
                       {"type", "trojan"},
                       {"server", "192.0.2.1"},
                       {"server_port", 443},
                       {"password", "pw-1"},
                       {"tls", {{"enabled", true}, {"server_name", "node1.example.com"}, {"insecure", false}}},
                       {"tcp_fast_open", true}};
  EXPECT_EQ(outbounds[1].dump(), trojan.dump()) << "keys in their order";

  struct Case {
    const char* what;
    Json changes;
    std::vector<std::string> tags;
  };
  const std::vector<Case> cases = {
      {"a host name as the server", {{"server_ip", "node.example.com"}}, {}},
      {"no password", {{"password", ""}}, {}},
      {"a password too long", {{"password", std::string(4097, 'p')}}, {}},
      {"REALITY only", {{"reality_only", true}, {"protocols", Json::array({kReality})}}, {"alternate0_rvv"}},
      {"an SNI with an underscore", {{"ssl_sni", "bad_name.example.com"}}, {}},
      {"an SNI label ending in a hyphen", {{"ssl_sni", "bad-.example.com"}}, {}},
      {"no port", {{"server_port", "443"}}, {}},
      {"the server address as SNI", {{"ssl_sni", ""}}, {"alternate0_trojan"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tags(probeOutbounds(node(2, "hk", c.changes), "alternate0", false)), c.tags) << c.what;
  }
  EXPECT_EQ(probeOutbounds(node(2, "hk", {{"ssl_sni", ""}}), "x", false)[0]["tls"]["insecure"], true)
      << "no name to check the certificate against";
  EXPECT_FALSE(probeOutbounds(node(2, "hk"), "x", false)[0].contains("tcp_fast_open"));
}

TEST(ProbeOutbounds, SecretsAreFreshHexOfTwentyFourBytes) {
  std::set<std::string> seen;
  for (int i = 0; i < 8; ++i) {
    const auto secret = newProbeSecret();
    EXPECT_EQ(secret.size(), 48u);
    EXPECT_EQ(secret.find_first_not_of("0123456789abcdef"), std::string::npos) << secret;
    seen.insert(secret);
  }
  EXPECT_EQ(seen.size(), 8u);
}

TEST(AlternativeNodes, SameCountryFirstThenSameRegionEachOnceAndOnlyUsableOnes) {
  const Json selected = node(1, "hk", {{"country_name", " Hong Kong "}});
  const Json groups =
      Json::array({{{"name", "a"},
                    {"node_list", Json::array({node(2, "jp"), node(3, "tw"), selected, node(4, "hk"),
                                               node(5, "hk", {{"connect_status", "FULL"}}),
                                               node(6, "hk", {{"server_ip", "h.example"}}), node(0, "hk"),
                                               node(7, "us", {{"country_name", "hong kong"}})})}},
                   "not a group",
                   {{"name", "b"}, {"node_list", Json::array({node(4, "hk"), node(8, "mo"), node(9, "HK")})}}});
  std::vector<std::int64_t> ids;
  for (const auto& n : alternativeNodes(selected, groups)) ids.push_back(n["node_id"]);
  // 4, 7 (by country name) and 9 (the code is lower-cased) share the country; 3 and 8 the region.
  EXPECT_EQ(ids, (std::vector<std::int64_t>{4, 7, 9, 3, 8}));

  EXPECT_TRUE(alternativeNodes(node(1, "xx"), Json::array({{{"node_list", Json::array({node(2, "hk")})}}})).empty())
      << "no region without a known flag";
}

TEST(ExpectedSelectors, TheMainSelectorHoldsTheNodeAndItsExitTheDefaultMember) {
  const Json n = node(11, "hk");
  const auto tag = psox::ProxySoxConfigBuilder::buildProxyOutboundTag(n);
  EXPECT_TRUE(expectedSelectors(nullptr, n).empty());
  // A plain trojan exit: nothing to expect.
  auto plain = std::make_shared<Json>(Json{{"outbounds", Json::array({{{"type", "trojan"}, {"tag", "trojan-out"}}})}});
  EXPECT_TRUE(expectedSelectors(plain, n).empty());
  // trojan-out selects the node's recovery selector, which holds its first trojan entry.
  auto recovery = std::make_shared<Json>(
      Json{{"outbounds", Json::array({{{"type", "selector"},
                                       {"tag", "trojan-out"},
                                       {"outbounds", Json::array({tag, "direct"})},
                                       {"default", tag}},
                                      {{"type", "selector"},
                                       {"tag", tag},
                                       {"outbounds", Json::array({"__zvk_recovery_0_0", "__zvk_reality_0"})},
                                       {"default", "__zvk_recovery_0_0"}},
                                      {{"type", "trojan"}, {"tag", "__zvk_recovery_0_0"}},
                                      {{"type", "vless"}, {"tag", "__zvk_reality_0"}}})}});
  EXPECT_EQ(expectedSelectors(recovery, n), (ExpectedSelectors{{"trojan-out", tag}, {tag, "__zvk_recovery_0_0"}}));
}

}  // namespace
}  // namespace zvk::troubleshoot
