#include <gtest/gtest.h>

#include "proxy/quick_connect_config.h"

namespace zvk::proxy {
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

}  // namespace
}  // namespace zvk::proxy
