#include <gtest/gtest.h>

#include "psox/quick_connect_error.h"
#include "psox/quick_connect_config.h"

namespace zvk::psox {
namespace {

const std::string kKey = "A" + std::string(41, 'b') + "A";

Json realityEntry() {
  return {{"type", "vless-reality"}, {"port", 8443}, {"server_name", "www.example.com"}, {"public_key", kKey},
          {"short_id", "0a1B2c3D"}, {"flow", "xtls-rprx-vision"}, {"fingerprint", "chrome"}};
}

Json node(int id, const std::string& ip, Json extra = Json::object()) {
  Json n = {{"node_id", std::to_string(id)}, {"server_ip", ip}, {"server_port", "443"}, {"password", "pw" + std::to_string(id)},
            {"ssl_sni", "n" + std::to_string(id) + ".example"}};
  n.update(extra);
  return n;
}

Json apiData(Json nodes, Json extra = Json::object()) {
  Json data = {{"node_group_list", Json::array({{{"name", "g"}, {"node_list", std::move(nodes)}}})}};
  data.update(extra);
  return data;
}

Json trojan(const std::string& tag, const std::string& ip, Json extra = Json::object()) {
  Json o = {{"type", "trojan"}, {"tag", tag}, {"server", ip}, {"server_port", 443}, {"password", "old"},
            {"tls", {{"enabled", true}, {"server_name", "old.example"}}}};
  o.update(extra);
  return o;
}

Json config(Json outbounds, Json binding) {
  return {{"log", {{"level", "warn"}}},
          {"outbounds", std::move(outbounds)},
          {"route", {{"final", "proxy"}}},
          {"experimental", {{"clash_api", {{"external_controller", "127.0.0.1:9090"}, {"health_node_ids", std::move(binding)}}}}}};
}

std::string failure(const Json& c, const Json& data) {
  try {
    QuickConnectConfig::rebuild(c, data);
  } catch (const QuickConnectError& error) {
    return error.word();
  }
  return "ok";
}

TEST(QuickConnectRebuild, RewritesNodeOutboundsAndKeepsEverythingElse) {
  const auto before = config(Json::array({trojan("proxy", "10.0.0.1", {{"tcp_fast_open", true}}),
                                          {{"type", "direct"}, {"tag", "direct"}}}),
                             {{"proxy", 1}});
  const auto data = apiData(Json::array({node(1, " 10.0.0.9 ", {{"ssl_sni", ""}})}));
  const auto after = QuickConnectConfig::rebuild(before, data);
  const auto& out = after["outbounds"][0];
  EXPECT_EQ(out["server"], "10.0.0.9");
  EXPECT_EQ(out["server_port"], 443);
  EXPECT_EQ(out["password"], "pw1");
  EXPECT_EQ(out["tls"]["server_name"], "10.0.0.9") << "an empty ssl_sni takes the address";
  EXPECT_EQ(out["tcp_fast_open"], true);
  EXPECT_EQ(after["outbounds"][1], before["outbounds"][1]);
  EXPECT_EQ(after["route"], before["route"]);
  EXPECT_EQ(after["experimental"]["clash_api"]["health_node_ids"], (Json{{"proxy", 1}}));
  EXPECT_EQ(before["outbounds"][0]["server"], "10.0.0.1") << "the input is not changed";
  // A second rebuild with the same data changes nothing.
  EXPECT_TRUE(QuickConnectConfig::equivalent(QuickConnectConfig::rebuild(after, data), after));
}

TEST(QuickConnectRebuild, RealityOnlyRoundTripRestoresTheTrojanOptions) {
  // No insecure flag: the core verifies, so the options say verify_cert.
  const auto start = config(Json::array({trojan("proxy", "10.0.0.1", {{"multiplex", {{"enabled", true}}}})}), {{"proxy", "1"}});
  const auto reality = QuickConnectConfig::rebuild(
      start, apiData(Json::array({node(1, "10.0.0.1", {{"reality_only", true}, {"protocols", Json::array({realityEntry()})}})})));
  EXPECT_EQ(reality["outbounds"][0]["type"], "vless");
  EXPECT_EQ(reality["outbounds"][0]["tag"], "proxy");
  EXPECT_EQ(reality["experimental"]["clash_api"]["reality_only_trojan_options"],
            (Json{{"verify_cert", true}, {"mux", true}, {"tfo", false}}));

  const auto back = QuickConnectConfig::rebuild(reality, apiData(Json::array({node(1, "10.0.0.2")})));
  const auto& out = back["outbounds"][0];
  EXPECT_EQ(out["type"], "trojan");
  EXPECT_EQ(out["tls"]["insecure"], false);
  EXPECT_EQ(out["multiplex"], (Json{{"enabled", true}, {"protocol", "smux"}, {"max_connections", 4}, {"min_streams", 4}}));
  EXPECT_FALSE(out.contains("tcp_fast_open"));
  EXPECT_EQ(out["server"], "10.0.0.2");
  EXPECT_FALSE(back["experimental"]["clash_api"].contains("reality_only_trojan_options"));
  // Without stored options a vless outbound cannot go back.
  auto bare = reality;
  bare["experimental"]["clash_api"].erase("reality_only_trojan_options");
  EXPECT_EQ(failure(bare, apiData(Json::array({node(1, "10.0.0.2")}))), "missing_trojan_options");
}

TEST(QuickConnectRebuild, FailoverEntriesBecomeRecoveryMembers) {
  const auto before = config(Json::array({trojan("proxy", "10.0.0.1")}), {{"proxy", 1}});
  const auto data = apiData(Json::array({node(1, "10.0.0.1")}),
                            {{"enum_data", {{"node_entry_failover_map", {{"10.0.0.1:", "10.0.0.7"}}}}},
                             {"enum_data_hot",
                              {{"node_entry_failover_map",
                                {{"10.0.0.1", Json::array({" IP:[2001:db8::5] ", "10.0.0.1", {{"a", "10.0.0.6:"}}, "10.0.0.8"})}}}}}});
  const auto after = QuickConnectConfig::rebuild(before, data);
  std::vector<std::string> servers;
  Json selector;
  for (const auto& o : after["outbounds"]) {
    if (o["type"] == "trojan") servers.push_back(o["server"]);
    if (o["type"] == "selector") selector = o;
  }
  // The hot map wins over the plain one; the node's own address and a third extra are left out.
  EXPECT_EQ(servers, (std::vector<std::string>{"10.0.0.1", "2001:db8::5", "10.0.0.6"}));
  ASSERT_TRUE(selector.is_object());
  EXPECT_EQ(selector["tag"], "proxy");
  const auto& binding = after["experimental"]["clash_api"]["health_node_ids"];
  for (const auto& member : selector["outbounds"]) EXPECT_EQ(binding[member.get<std::string>()], 1);
  // The wrapped configuration rebuilds to itself.
  EXPECT_TRUE(QuickConnectConfig::equivalent(QuickConnectConfig::rebuild(after, data), after));
}

TEST(QuickConnectRebuild, EachFailureHasItsWord) {
  const auto good = config(Json::array({trojan("proxy", "10.0.0.1")}), {{"proxy", 1}});
  const auto nodes = apiData(Json::array({node(1, "10.0.0.1")}));
  auto with = [&](Json extra) { return apiData(Json::array({node(1, "10.0.0.1", std::move(extra))})); };
  auto noBinding = good;
  noBinding["experimental"]["clash_api"].erase("health_node_ids");
  auto noTls = config(Json::array({trojan("proxy", "10.0.0.1")}), {{"proxy", 1}});
  noTls["outbounds"][0].erase("tls");
  Json many = Json::array(), manyNodes = Json::array(), manyBinding = Json::object();
  for (int i = 1; i <= 65; ++i) {
    many.push_back(trojan("n" + std::to_string(i), "10.0.0.1"));
    manyNodes.push_back(node(i, "10.0.1." + std::to_string(i)));
    manyBinding["n" + std::to_string(i)] = i;
  }
  auto sixtyFour = many;
  sixtyFour.erase(64);
  const std::pair<std::string, std::string> cases[] = {
      {failure(good, Json::object()), "missing_nodes"},
      {failure(Json{{"outbounds", 1}}, nodes), "missing_nodes"},
      {failure(noBinding, nodes), "missing_node_binding"},
      {failure(good, apiData(Json::array({node(2, "10.0.0.1")}))), "node_unavailable"},
      {failure(config(many, manyBinding), apiData(manyNodes)), "node_unavailable"},
      {failure(config(sixtyFour, manyBinding), apiData(manyNodes)), "ok"},
      {failure(good, with({{"reality_only", true}})), "invalid_reality_node"},
      {failure(good, with({{"server_ip", "host.example"}})), "invalid_node"},
      {failure(good, with({{"server_port", "65536"}})), "invalid_node"},
      {failure(good, with({{"password", ""}})), "invalid_node"},
      {failure(good, with({{"password", std::string(4096, 'p')}})), "ok"},
      {failure(good, with({{"password", std::string(4097, 'p')}})), "invalid_node"},
      {failure(good, with({{"ssl_sni", std::string(253, 'a')}})), "ok"},
      {failure(good, with({{"ssl_sni", std::string(254, 'a')}})), "invalid_node"},
      {failure(good, with({{"ssl_sni", "a b.example"}})), "invalid_node"},
      {failure(noTls, nodes), "invalid_tls"},
      {failure(config(Json::array({{{"type", "direct"}, {"tag", "d"}}}), {{"d", 1}}), nodes), "missing_outbounds"},
  };
  for (const auto& [got, word] : cases) EXPECT_EQ(got, word);
}

}  // namespace
}  // namespace zvk::psox
