// Node drift against the stand-in service: the service moves a node, the next
// fetch reloads the core once, silently, and traffic leaves from the new
// entry; and the running configuration read back from the run directory.
#include <gtest/gtest.h>

#include <fstream>

#include "appdata/app_data.h"
#include "proxy/self_heal/node_drift.h"
#include "proxy/testing/service_road_fixture.h"
#include "psox/config_builder.h"

namespace zvk::proxy {
namespace {

using namespace testing;
using namespace std::chrono_literals;

class NodeDriftTest : public ServiceRoadTest {
 protected:
  // The next fetch that carries the node list (it is due every 60 s).
  bool fetchNodeList() {
    pump_.advance(61s);
    return fetchGlobalData();
  }
  std::size_t reloads() const { return channels_.callsOf("reloadProxy").size(); }
  bool settled() const { return ConnectionStateMachine::current() == ProxyConnectionState::connected && !ConnectionStateMachine::isTransitioning(); }
  // The entry address the main exit's traffic leaves from (the echo names it).
  std::string exitAddress() {
    if (probeThroughSelector() != 200) return "no traffic";
    return echo_.lastPeer();
  }
};

TEST_F(NodeDriftTest, AMovedMainNodeReloadsOnceSilentlyAndTrafficFollowsWhileAPortChangeReloadsNothing) {
  ASSERT_TRUE(fetchGlobalData());
  select(1);
  ASSERT_EQ(pump_.run(ProxyService::startProxy()), true);
  EXPECT_EQ(exitAddress(), "127.0.0.2");
  const auto tag = psox::ProxySoxConfigBuilder::buildProxyOutboundTag(appdata::AppData::localData["selectedNode"]);

  // Only the port changed: ports are not compared, nothing reloads.
  service_->api().setNodePatch(1, {{"server_port", 8443}});
  ASSERT_TRUE(fetchNodeList());
  pump_.advance(2s);
  EXPECT_EQ(reloads(), 0u);
  EXPECT_FALSE(logs_.contains("backend-ip-drift detected"));

  // The server moves the node: the next fetch reloads the core once, silently.
  service_->api().setNodePatch(1, {{"server_port", 8443}, {"server_ip", "127.0.0.22"}});
  logs_.clear();
  ASSERT_TRUE(fetchNodeList());
  ASSERT_TRUE(pump_.until([&] { return reloads() == 1u && settled(); }));
  EXPECT_EQ(channels_.callsOf("reloadProxy")[0].argument["reloadSource"], "config_sync");
  // Without its own TLS name the node's name is its address, so that moved too.
  EXPECT_TRUE(logs_.contains("[self-heal] backend-ip-drift detected: source=backend_refresh, node_id=1, outbound=" + tag +
                             ", role=main, fields=server_ip,ssl_sni, triggering restart"));
  EXPECT_TRUE(logs_.contains("-> ProxyConnectionState.backgroundReload"));
  EXPECT_FALSE(logs_.contains("-> ProxyConnectionState.reconnecting")) << "the user keeps seeing connected";
  EXPECT_EQ(exitAddress(), "127.0.0.22");

  // The same data again: the core already runs on it.
  ASSERT_TRUE(fetchNodeList());
  pump_.advance(2s);
  EXPECT_EQ(reloads(), 1u);
  expectNoSecretLeft();
}

TEST_F(NodeDriftTest, AWithdrawnRouteNodeReloadsEvenWithSelfHealSwitchedOff) {
  ASSERT_TRUE(fetchGlobalData());
  select(1);
  pump_.run(core::Settings::setNode("nodeSelfHealEnabled", false));
  ASSERT_EQ(pump_.run(ProxyService::startProxy()), true);
  ConnectionStateMachine::routeChanged(true, 2);

  // A moved node alone reloads nothing while self-heal is off.
  service_->api().setNodePatch(1, {{"server_ip", "127.0.0.22"}});
  ASSERT_TRUE(fetchNodeList());
  pump_.advance(2s);
  EXPECT_EQ(reloads(), 0u);

  service_->api().setNodePatch(2, {{"connect_status", "BAN_LOW_LEVEL"}});
  ASSERT_TRUE(fetchNodeList());
  ASSERT_TRUE(pump_.until([&] { return reloads() == 1u && settled(); }));
  EXPECT_EQ(channels_.callsOf("reloadProxy")[0].argument["reloadSource"], "config_sync");
  EXPECT_TRUE(logs_.contains("backend-node-drift: route node withdrawn"));
}

TEST_F(NodeDriftTest, ANewRealitySetupOfTheRunningNodeReloadsIt) {
  ASSERT_TRUE(fetchGlobalData());
  select(4);
  ASSERT_EQ(pump_.run(ProxyService::startProxy()), true);
  auto reality = appdata::AppData::localData["selectedNode"]["protocols"];
  ASSERT_TRUE(reality.is_array() && !reality.empty());
  const std::string key = std::string(42, 'B') + "A";  // 32 bytes in base64url
  reality[0]["public_key"] = key;
  service_->api().setNodePatch(4, {{"protocols", reality}});
  ASSERT_TRUE(fetchNodeList());
  ASSERT_TRUE(pump_.until([&] { return reloads() == 1u && settled(); }));
  EXPECT_EQ(channels_.callsOf("reloadProxy")[0].argument["reloadSource"], "config_sync");
  EXPECT_TRUE(logs_.contains("backend-node-drift: REALITY exit changed"));
  const auto config = Json::parse(channels_.callsOf("reloadProxy")[0].argument["configJson"].get<std::string>());
  EXPECT_NE(config.dump().find(key), std::string::npos) << "the reload runs the new setup";
}

TEST_F(NodeDriftTest, BeforeAFailoverTheFailoverMapIsFetchedAgainWhenDueAtMostEvery30Seconds) {
  ASSERT_TRUE(fetchGlobalData());
  const auto hotFetches = [&] {
    std::size_t n = 0;
    for (const auto& r : service_->received())
      if (r.path == "/user/app" && r.params.value("fields", Json("")) == "enum_data_hot") ++n;
    return n;
  };
  FailoverReports::triggerEnumHotRefresh(io_.get_executor());
  pump_.advance(1s);
  EXPECT_EQ(hotFetches(), 0u) << "fetched a moment ago";

  service_->setAppPatch({{"enum_data_hot", {{"node_entry_failover_map", {{"127.0.0.2", Json::array({"127.0.0.32"})}}}}}});
  pump_.advance(300s);
  FailoverReports::triggerEnumHotRefresh(io_.get_executor());
  ASSERT_TRUE(pump_.until([&] { return logs_.contains("[self-heal] enum_hot refresh done"); }));
  EXPECT_EQ(hotFetches(), 1u);
  EXPECT_EQ(appdata::AppData::enumData["node_entry_failover_map"]["127.0.0.2"], Json::array({"127.0.0.32"}));
  pump_.advance(10s);
  FailoverReports::triggerEnumHotRefresh(io_.get_executor());
  pump_.advance(1s);
  EXPECT_EQ(hotFetches(), 1u) << "not again within 30 s";
}

TEST(NodeDriftText, NamesTheOutboundOnlyWhenItsTagIsPlain) {
  EXPECT_EQ(NodeDrift::driftText(7, "rule-7", false, {"password"}),
            "source=backend_refresh, node_id=7, outbound=rule-7, role=rule, fields=password");
  EXPECT_EQ(NodeDrift::driftText(7, "HK 01-7", false, {"password", "ssl_sni"}),
            "source=backend_refresh, node_id=7, outbound=custom, role=rule, fields=password,ssl_sni");
  EXPECT_EQ(NodeDrift::driftText(7, std::string(129, 'a'), true, {"server_ip"}),
            "source=backend_refresh, node_id=7, outbound=custom, role=main, fields=server_ip");
}

// The running configuration read back from the run directory when none is held.
class RuntimeConfigTest : public ProxyRoadTest {};

TEST_F(RuntimeConfigTest, OnlyAJsonObjectInTheFileCounts) {
  EXPECT_EQ(run(NodeDrift::loadRuntimePsoxConfig()), nullptr) << "no file";
  const struct {
    std::string text;
    bool loads;
  } cases[] = {
      {R"({"outbounds": [{"type": "trojan", "tag": "trojan-out"}]})", true},
      {R"([{"outbounds": []}])", false},
      {R"({"outbounds": [{"type": "troj)", false},
      {"", false},
      {"\"text\"", false},
      {std::string(100'000, '['), false},
  };
  for (const auto& c : cases) {
    std::ofstream(ProxyService::configPath(), std::ios::trunc) << c.text;
    const auto config = run(NodeDrift::loadRuntimePsoxConfig());
    EXPECT_EQ(config != nullptr, c.loads) << c.text.substr(0, 40);
    if (config) {
      EXPECT_EQ((*config)["outbounds"][0]["tag"], "trojan-out");
    }
  }
  EXPECT_TRUE(logs_.contains("[self-heal] load runtime config error: psox_config.json is not valid JSON"));

  // A held configuration wins over the file.
  ASSERT_EQ(run(ProxyService::startProxy()), true);
  std::ofstream(ProxyService::configPath(), std::ios::trunc) << "[]";
  EXPECT_EQ(run(NodeDrift::loadRuntimePsoxConfig()), ProxyService::runningConfig());
}

}  // namespace
}  // namespace zvk::proxy
