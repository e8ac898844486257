#include <gtest/gtest.h>

#include "psox/quick_connect_config.h"

namespace zvk::psox {
namespace {

TEST(QuickConnectConfig, EquivalenceIgnoresKeyOrderButNotListOrder) {
  EXPECT_TRUE(QuickConnectConfig::equivalent(Json::parse(R"({"a":1,"b":{"x":[1,2]}})"), Json::parse(R"({"b":{"x":[1,2]},"a":1})")));
  EXPECT_FALSE(QuickConnectConfig::equivalent(Json::parse(R"({"x":[1,2]})"), Json::parse(R"({"x":[2,1]})")));
  EXPECT_FALSE(QuickConnectConfig::equivalent(Json::parse(R"({"a":1})"), Json::parse(R"({"a":1,"b":2})")));
  EXPECT_FALSE(QuickConnectConfig::equivalent(Json("1"), Json(1)));
}

TEST(QuickConnectConfig, NodeChangedComparesServerPortPasswordAndServerName) {
  const Json outbound = {{"type", "trojan"}, {"server", "10.0.0.1"}, {"server_port", 443}, {"password", "pw"},
                         {"tls", {{"enabled", true}, {"server_name", "a.example"}}}};
  const Json node = {{"server_ip", " 10.0.0.1 "}, {"server_port", "443"}, {"password", "pw"}, {"ssl_sni", "a.example"}};
  EXPECT_FALSE(QuickConnectConfig::nodeChanged(outbound, node));
  auto with = [&](const char* key, Json value) {
    auto n = node;
    n[key] = std::move(value);
    return n;
  };
  EXPECT_TRUE(QuickConnectConfig::nodeChanged(outbound, with("server_ip", "10.0.0.2")));
  EXPECT_TRUE(QuickConnectConfig::nodeChanged(outbound, with("server_port", 8443)));
  EXPECT_FALSE(QuickConnectConfig::nodeChanged(outbound, with("server_port", 8443), true));
  EXPECT_TRUE(QuickConnectConfig::nodeChanged(outbound, with("password", "other")));
  EXPECT_TRUE(QuickConnectConfig::nodeChanged(outbound, with("ssl_sni", "b.example")));
  // Unusable node data counts as unchanged.
  EXPECT_FALSE(QuickConnectConfig::nodeChanged(outbound, with("server_ip", "host.example")));
  EXPECT_FALSE(QuickConnectConfig::nodeChanged(outbound, with("server_port", 0)));
  EXPECT_FALSE(QuickConnectConfig::nodeChanged(outbound, with("password", "")));
}

TEST(QuickConnectConfig, ChangedNodeFieldsNamesEveryDifferenceInOrder) {
  using Fields = std::vector<std::string>;
  const Json outbound = {{"type", "trojan"}, {"server", "10.0.0.1"}, {"server_port", 443}, {"password", "pw"},
                         {"tls", {{"enabled", true}}}};
  const Json moved = {{"server_ip", "10.0.0.9"}, {"server_port", 8443}, {"password", "new"}, {"ssl_sni", "b.example"}};
  EXPECT_EQ(QuickConnectConfig::changedNodeFields(outbound, moved), (Fields{"server_ip", "server_port", "password", "ssl_sni"}));
  EXPECT_EQ(QuickConnectConfig::changedNodeFields(outbound, moved, true), (Fields{"server_ip", "password", "ssl_sni"}));
  // Without a server name both sides fall back to the address: only the address differs.
  const Json sameName = {{"server_ip", "10.0.0.1"}, {"server_port", 443}, {"password", "pw"}, {"ssl_sni", " "}};
  EXPECT_EQ(QuickConnectConfig::changedNodeFields(outbound, sameName), Fields{});
  EXPECT_EQ(QuickConnectConfig::changedNodeFields(outbound, Json::object()), Fields{});
  EXPECT_EQ(QuickConnectConfig::changedNodeFields(outbound, nullptr), Fields{});
  // An IPv6 address compares without case.
  const Json v6out = {{"server", "FE80::1"}, {"server_port", 443}, {"password", "pw"}, {"tls", {{"server_name", "x"}}}};
  const Json v6node = {{"server_ip", "fe80::1"}, {"server_port", "443"}, {"password", "pw"}, {"ssl_sni", "x"}};
  EXPECT_EQ(QuickConnectConfig::changedNodeFields(v6out, v6node), Fields{});
}

}  // namespace
}  // namespace zvk::psox
