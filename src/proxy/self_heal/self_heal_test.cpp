// Self-heal against the in-process stand-in core on the virtual clock: a dead
// entry moves to another address of its server, a stalled main route heals
// through a recovery member or a backup node, a hung core is restarted within
// its budget, and a network change in TUN mode reloads the core once the
// network settles.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include <boost/asio/ip/tcp.hpp>

#include "appdata/app_data.h"
#include "proxy/app_seams.h"
#include "proxy/reports/connection_diagnostics.h"
#include "proxy/reports/protocol_reports.h"
#include "proxy/self_heal/core_restart.h"
#include "proxy/self_heal/data_plane.h"
#include "proxy/self_heal/failover_candidates.h"
#include "proxy/self_heal/main_route.h"
#include "proxy/self_heal/failover_reports.h"
#include "proxy/self_heal/failover_session.h"
#include "proxy/self_heal/probe_targets.h"
#include "proxy/self_heal/self_heal.h"
#include "proxy/self_heal/self_heal_state.h"
#include "proxy/testing/proxy_road_fixture.h"
#include "proxy/testing/real_io_pump.h"
#include "proxy/testing/self_heal_reset.h"
#include "proxy/windows_client_log.h"
#include "psox/config_builder.h"
#include "proxy/testing/recording_client_log.h"

namespace zvk::proxy {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using tcp = boost::asio::ip::tcp;

// A server entry: accepts TCP connections on its own thread and closes them.
class EntryListener {
 public:
  EntryListener(const std::string& address, int port)
      : acceptor_(io_, {asio::ip::make_address(address), static_cast<unsigned short>(port)}) {
    thread_ = std::thread([this] {
      for (;;) {
        tcp::socket socket(io_);
        boost::system::error_code ec;
        acceptor_.accept(socket, ec);
        if (ec || stopping_) return;
      }
    });
  }
  ~EntryListener() { close(); }
  int port() const { return port_; }
  void close() {
    if (!thread_.joinable()) return;
    stopping_ = true;
    const auto endpoint = acceptor_.local_endpoint();
    tcp::socket poke(io_);
    boost::system::error_code ec;
    poke.connect(endpoint, ec);
    thread_.join();
    acceptor_.close(ec);
  }

 private:
  asio::io_context io_;
  tcp::acceptor acceptor_;
  int port_ = acceptor_.local_endpoint().port();
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

class SelfHealTest : public ProxyRoadTest {
 protected:
  void SetUp() override {
    ProxyRoadTest::SetUp();
    useVirtualTime();
    testing::resetSelfHealForTests();
    CoreRestart::resetForTests();
    DataPlane::resetForTests();
    MainRoute::resetForTests();
    SelfHealShared::get() = SelfHealShared{};
    core::RuleStorage::bind([]() -> core::StorageInterface* { return nullptr; },
                            []() -> const Json& { return appdata::AppData::nodeGroupList; });
    ProxySeams::install(seams_.get());
    savedCheck_ = psox::WindowsReality::connectivityCheckUrl;
    savedSecondCheck_ = psox::WindowsReality::secondaryConnectivityCheckUrl;
    savedTrace_ = psox::WindowsReality::traceUrl;
    psox::WindowsReality::connectivityCheckUrl = "http://" + destination() + "/generate_204";
    psox::WindowsReality::secondaryConnectivityCheckUrl = "http://" + destination() + "/generate_204?second";
    psox::WindowsReality::traceUrl = "http://" + destination() + "/cdn-cgi/trace";
    run(core::Settings::setNode(DataPlane::kDomesticKey, "127.0.0.11:" + std::to_string(domestic_->port())));
    run(core::Settings::setNode(DataPlane::kOverseasKey, "127.0.0.12:" + std::to_string(overseas_->port())));
    node_ = {{"node_id", 21}, {"name", "SG 01"}, {"server_ip", "127.0.0.8"}, {"server_port", primary_->port()},
             {"password", "sg-password"}, {"ssl_sni", "sg.node.test"}, {"protocols", Json::array({"trojan"})}};
    appdata::AppData::nodeGroupList = Json::array({{{"name", "演示线路"}, {"node_list", Json::array({node_})}}});
    appdata::AppData::localData = {{"selectedNode", node_}, {"selectedProxyMode", 3}, {"user", {{"user_id", 42}}}};
    appdata::AppData::enumData["node_entry_failover_map"] = {{"127.0.0.8", Json::array({"IP:127.0.0.9", "not-an-address"})}};
    // The stand-in dials from the entry's address itself, so the entries need no trojan server;
    // loopback destinations take the node instead of the direct route, as public ones would.
    channels_.respond(runner::kProxyServiceChannel, "startVPN", [this](const Json& request) {
      auto reply = startCore(routedThroughTheNode(request));
      if (core_) core_->faults().setPlainDial({"*"});
      return reply;
    });
    proxy::testing::installRecordingClientLog(posted);
  }
  void TearDown() override {
    seams_.reset();
    psox::WindowsReality::connectivityCheckUrl = savedCheck_;
    psox::WindowsReality::secondaryConnectivityCheckUrl = savedSecondCheck_;
    psox::WindowsReality::traceUrl = savedTrace_;
    MainRoute::resetForTests();
    DataPlane::resetForTests();
    core::RuleStorage::bind({}, {});
    appdata::AppData::enumData = Json::object();
    WindowsClientLog::installDefaults();
    FailoverSession::resetForTests();
    FailoverReports::resetForTests();
    ProbeTargets::resetForTests();
    ProtocolReports::resetForTests();
    ConnectionDiagnostics::resetForTests();
    ProxyRoadTest::TearDown();
  }

  // The start request with loopback destinations taking the node instead of the direct route.
  static Json routedThroughTheNode(const Json& request) {
    auto config = Json::parse(request["configJson"].get<std::string>());
    auto& rules = config["route"]["rules"];
    rules.erase(std::remove_if(rules.begin(), rules.end(), [](const Json& rule) { return rule.contains("ip_is_private"); }),
                rules.end());
    auto routed = request;
    routed["configJson"] = config.dump();
    return routed;
  }
  std::vector<Json> reportsOf(const std::string& type) const { return proxy::testing::reportsOfType(posted, type); }
  std::string selectorDefault(const std::string& tag) const {
    for (const auto& outbound : (*ProxyService::runningConfig())["outbounds"])
      if (outbound.value("tag", "") == tag) return outbound.value("default", "");
    return {};
  }

  ConnectivitySource manualConnectivity() {
    ConnectivitySource source;
    source.subscribe = [this](ConnectivitySource::Listener listener) -> std::shared_ptr<void> {
      listener_ = std::move(listener);
      return std::make_shared<int>(0);
    };
    source.current = []() -> Task<api::Connectivity> { co_return api::Connectivity::wifi; };
    return source;
  }

  // A web request through the mixed port: the echo names the entry that carried it.
  std::string exitAddress() { return standins::testing::bodyOf(fetch()); }
  std::size_t linesWith(const std::string& text) const {
    return static_cast<std::size_t>(std::count_if(logs_.lines().begin(), logs_.lines().end(),
                                                  [&](const auto& line) { return line.message.find(text) != std::string::npos; }));
  }
  // Another node of the list, usable as a backup, on its own loopback address.
  Json backupNode(int id, const std::string& name, const std::string& address) const {
    return {{"node_id", id}, {"name", name}, {"server_ip", address}, {"server_port", primary_->port()},
            {"password", name + "-password"}, {"ssl_sni", "backup.node.test"}, {"connect_status", "NORMAL"}};
  }
  void useNodes(const Json& nodes) {
    appdata::AppData::nodeGroupList = Json::array({{{"name", "演示线路"}, {"node_list", nodes}}});
  }

  std::unique_ptr<EntryListener> primary_ = std::make_unique<EntryListener>("127.0.0.8", 0);
  EntryListener alternative_{"127.0.0.9", primary_->port()};
  // The data-plane probe's domestic and overseas addresses.
  std::unique_ptr<EntryListener> domestic_ = std::make_unique<EntryListener>("127.0.0.11", 0);
  std::unique_ptr<EntryListener> overseas_ = std::make_unique<EntryListener>("127.0.0.12", 0);
  ConnectivitySource::Listener listener_;
  // Self-heal's own checks are under test here; the core watch, which notices a dead or hung
  // core sooner, has its tests in core_watch_test.cpp.
  struct WithoutCoreWatch final : AppProxySeams {
    using AppProxySeams::AppProxySeams;
    void startHealthCheck() override {}
  };
  std::unique_ptr<AppProxySeams> seams_ = std::make_unique<WithoutCoreWatch>(io_.get_executor(), manualConnectivity());
  RealIoPump pump_{io_, clock_};
  std::string savedCheck_, savedSecondCheck_, savedTrace_;
  Json node_;
  std::vector<Json> posted;
};

TEST_F(SelfHealTest, AnEntryDeadForThreeRoundsFailsOverToAnotherAddressOfItsServer) {
  ASSERT_EQ(pump_.run(ProxyService::startProxy()), true);
  ASSERT_TRUE(SelfHeal::running());
  const auto tag = psox::ProxySoxConfigBuilder::buildProxyOutboundTag(node_);
  ASSERT_EQ(selectorDefault(tag).rfind("__zvk_recovery_", 0), 0u) << "the node runs behind its recovery selector";
  const auto primaryMember = selectorDefault(tag);

  // The entry stops answering and the core can no longer reach anything through it.
  primary_->close();
  core_->faults().set(primaryMember, standins::OutboundFault::refuse);
  pump_.advance(30s);
  pump_.advance(30s);
  EXPECT_EQ(SelfHeal::failCount("21|127.0.0.8:" + std::to_string(alternative_.port())), 2);
  EXPECT_TRUE(reportsOf("self_heal_failover").empty());
  pump_.advance(30s);

  ASSERT_TRUE(pump_.until([&] { return !reportsOf("self_heal_failover").empty(); }));
  EXPECT_NE(selectorDefault(tag), primaryMember) << "the selector moved to the other address";
  EXPECT_EQ(probeThroughSelector(), 200) << "traffic flows again";
  EXPECT_EQ(ConnectionStateMachine::current(), ProxyConnectionState::connected);
  EXPECT_EQ(channels_.callsOf("startVPN").size(), 1u) << "no restart";
  const auto event = reportsOf("self_heal_failover");
  ASSERT_EQ(event.size(), 1u);
  EXPECT_EQ(event[0]["reason"], "success");
  const auto& context = event[0]["context"];
  EXPECT_EQ(context["switched_to_ip"], "127.0.0.9");
  EXPECT_EQ(context["attempt_count"], 1);
  EXPECT_EQ(context["attempt_logs"][0]["path"], "selector");
  EXPECT_EQ(context["attempt_logs"][0]["recovered"], true);
  EXPECT_EQ(context["silent"], true);
  EXPECT_FALSE(FailoverSession::running());

  // 30 s later the receipt says the connection held.
  pump_.advance(31s);
  ASSERT_TRUE(pump_.until([&] { return !reportsOf("self_heal_final_receipt").empty(); }));
  const auto receipt = reportsOf("self_heal_final_receipt");
  ASSERT_EQ(receipt.size(), 1u);
  EXPECT_EQ(receipt[0]["reason"], "sustained");
  EXPECT_EQ(receipt[0]["context"]["original_ip"], "127.0.0.8");

  const auto text = Json(posted).dump();
  EXPECT_EQ(text.find("sg-password"), std::string::npos);
  if (const auto secret = ProxyService::controllerSecretFor(SessionPorts::controllerPort())) {
    EXPECT_EQ(text.find(*secret), std::string::npos);
  }
}

TEST_F(SelfHealTest, ANetworkChangeInTunModeReloadsOnceTheNetworkSettles) {
  channels_.respond(runner::kProxyServiceChannel, "reloadProxy", [](const Json&) {
    return Json{{"state", "ready"}, {"api_ready", true}, {"process_alive", true}};
  });
  ASSERT_EQ(pump_.run(ProxyService::startProxy()), true);
  ASSERT_TRUE(listener_);
  const auto reloads = [&] { return channels_.callsOf("reloadProxy").size(); };

  // System-proxy mode: logged, nothing reloads.
  listener_(api::Connectivity::ethernet);
  pump_.advance(5s);
  EXPECT_TRUE(logs_.contains("[net-watch] skip: not tun mode"));
  EXPECT_EQ(reloads(), 0u);

  pump_.run(core::Settings::setNode("nodeEnableTun", true));
  listener_(api::Connectivity::wifi);
  EXPECT_TRUE(logs_.contains("[net-watch] skip: within startup guard"));
  pump_.advance(16s);

  // Wi-Fi, then none (the scheduled reload is cancelled), then Ethernet: one reload 4 s after the last change.
  listener_(api::Connectivity::ethernet);
  pump_.advance(2s);
  listener_(api::Connectivity::none);
  pump_.advance(3s);
  listener_(api::Connectivity::wifi);
  pump_.advance(3s);
  EXPECT_EQ(reloads(), 0u);
  pump_.advance(2s);
  ASSERT_TRUE(pump_.until([&] { return reloads() == 1u; }));
  EXPECT_EQ(channels_.callsOf("reloadProxy")[0].argument["reloadSource"], "network_restore");
  EXPECT_TRUE(logs_.contains("[net-watch] reload start: reason=wifi"));
  pump_.advance(10s);
  EXPECT_EQ(reloads(), 1u);
}

TEST_F(SelfHealTest, AStalledMainRouteHealsThroughARecoveryMemberAndADeadNetworkOnlyCountsFullFailures) {
  ASSERT_EQ(pump_.run(ProxyService::startProxy()), true);
  const auto tag = psox::ProxySoxConfigBuilder::buildProxyOutboundTag(node_);
  const auto primaryMember = selectorDefault(tag);
  EXPECT_EQ(exitAddress(), "127.0.0.8");

  // The entry still accepts TCP, but the main outbound carries nothing; direct probes answer.
  core_->faults().set(primaryMember, standins::OutboundFault::stall);
  pump_.advance(60s);
  ASSERT_TRUE(pump_.until([&] { return logs_.contains("[data-plane] tunnel-fail count=1/3"); }));
  EXPECT_TRUE(logs_.contains(" direct=true proxy=true tunnel=false"));
  EXPECT_TRUE(ConnectionStateMachine::outageObserving()) << "the failing round opened an outage";
  EXPECT_TRUE(MainRoute::watchRunning());
  EXPECT_EQ(selectorDefault(tag), primaryMember);

  // The next tick of the route watch heals the main route through the other address.
  const auto roundEnded = clock_.monotonicMs();
  ASSERT_TRUE(pump_.until([&] { return !reportsOf("self_heal_failover").empty(); }));
  EXPECT_LE(clock_.monotonicMs() - roundEnded, 5'000 + 6'000) << "one watch tick and its checks";
  const auto event = reportsOf("self_heal_failover");
  ASSERT_EQ(event.size(), 1u);
  EXPECT_EQ(event[0]["reason"], "success");
  EXPECT_EQ(event[0]["context"]["reason"], "tunnel_dead");
  EXPECT_EQ(event[0]["context"]["switched_to_ip"], "127.0.0.9");
  EXPECT_NE(selectorDefault(tag), primaryMember);
  EXPECT_EQ(exitAddress(), "127.0.0.9") << "traffic leaves through the recovery member";
  EXPECT_FALSE(MainRoute::outageOngoing());
  EXPECT_EQ(channels_.callsOf("startVPN").size(), 1u) << "no restart";
  EXPECT_EQ(DataPlane::tunnelFailCount(), 0);

  // Now the other member stalls too: the next round counts a tunnel failure ...
  core_->faults().set(selectorDefault(tag), standins::OutboundFault::stall);
  pump_.advance(60s);
  ASSERT_TRUE(pump_.until([&] { return linesWith("[data-plane] tunnel-fail count=1/3") == 2; }));
  // ... and when the direct probes fail as well, the network is down, not the tunnel.
  domestic_->close();
  overseas_->close();
  ASSERT_TRUE(pump_.until([&] { return logs_.contains("[data-plane] full-fail count=1/3"); }));
  EXPECT_TRUE(logs_.contains("[data-plane] tunnel-fail counter reset (was=1)"));
  EXPECT_EQ(DataPlane::fullFailCount(), 1);
  EXPECT_EQ(DataPlane::tunnelFailCount(), 0);
  EXPECT_EQ(channels_.callsOf("startVPN").size(), 1u);
}

TEST_F(SelfHealTest, AStalledRealityExitRecoversOnItsTrojanMemberWithinTheRound) {
  node_["protocols"] = Json::array({{{"type", "vless-reality"}, {"port", 8443}, {"server_name", "www.example.com"},
                                     {"public_key", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"}, {"short_id", "0123abcd"},
                                     {"flow", "xtls-rprx-vision"}, {"fingerprint", "chrome"}}});
  useNodes(Json::array({node_}));
  appdata::AppData::localData["selectedNode"] = node_;
  ASSERT_EQ(pump_.run(ProxyService::startProxy()), true);
  const auto tag = psox::ProxySoxConfigBuilder::buildProxyOutboundTag(node_);
  const auto reality = selectorDefault(tag);
  ASSERT_EQ(reality.rfind("__zvk_reality_", 0), 0u) << "connected on REALITY";

  // REALITY stops carrying: the round's main-exit recovery moves the exit to its trojan member.
  core_->faults().set(reality, standins::OutboundFault::stall);
  pump_.advance(60s);
  ASSERT_TRUE(pump_.until([&] { return logs_.contains("[data-plane] round seq=1 "); }));
  EXPECT_TRUE(logs_.contains(" direct=true proxy=true tunnel=true")) << "the recovered exit counts";
  EXPECT_EQ(selectorDefault(tag).rfind("__zvk_recovery_", 0), 0u);
  EXPECT_EQ(exitAddress(), "127.0.0.8");
  EXPECT_FALSE(MainRoute::outageOngoing());
  EXPECT_FALSE(MainRoute::watchRunning());
  EXPECT_EQ(DataPlane::tunnelFailCount(), 0);
  ASSERT_TRUE(pump_.until([&] {
    for (const auto& report : reportsOf("windows_protocol"))
      if (report["context"]["source"] == "health") return true;
    return false;
  }));
  for (const auto& report : reportsOf("windows_protocol")) {
    if (report["context"]["source"] != "health") continue;
    EXPECT_EQ(report["context"]["protocol"], "trojan");
    EXPECT_EQ(report["context"]["steps"].back()["step"], "tunnel_verify");
    EXPECT_EQ(report["context"]["steps"].back()["result"], "ok");
  }
  EXPECT_TRUE(reportsOf("self_heal_failover").empty()) << "no failover was needed";
  EXPECT_EQ(channels_.callsOf("startVPN").size(), 1u);
}

TEST_F(SelfHealTest, AStalledMainRouteWithoutOtherAddressesMovesToABackupNode) {
  appdata::AppData::enumData.erase("node_entry_failover_map");
  node_["connect_status"] = "NORMAL";
  const auto backup = backupNode(22, "JP 02", "127.0.0.10");
  useNodes(Json::array({node_, backup}));
  appdata::AppData::localData["selectedNode"] = node_;
  ASSERT_EQ(pump_.run(ProxyService::startProxy()), true);
  const auto tag = psox::ProxySoxConfigBuilder::buildProxyOutboundTag(node_);
  ASSERT_EQ(selectorDefault("trojan-out"), tag);

  core_->faults().set(tag, standins::OutboundFault::stall);
  pump_.advance(60s);
  ASSERT_TRUE(pump_.until([&] { return !reportsOf("self_heal_failover").empty(); }));
  const auto event = reportsOf("self_heal_failover");
  EXPECT_EQ(event[0]["reason"], "success");
  const auto& context = event[0]["context"];
  EXPECT_EQ(context["reason"], "tunnel_dead");
  ASSERT_EQ(context["attempt_logs"].size(), 1u);
  EXPECT_EQ(context["attempt_logs"][0]["path"], "node_selector");
  EXPECT_EQ(context["attempt_logs"][0]["changed"], true);
  EXPECT_EQ(context["attempt_logs"][0]["traffic_ok"], true);
  EXPECT_EQ(context["switched_to_node_id"], 22);
  EXPECT_EQ(selectorDefault("trojan-out"), psox::ProxySoxConfigBuilder::buildProxyOutboundTag(backup));
  EXPECT_EQ(ConnectionStateMachine::routeNodeId(), 22);
  EXPECT_EQ(ConnectionStateMachine::current(), ProxyConnectionState::connected);
  EXPECT_EQ(exitAddress(), "127.0.0.10") << "traffic leaves through the backup node";

  pump_.advance(31s);
  ASSERT_TRUE(pump_.until([&] { return !reportsOf("self_heal_final_receipt").empty(); }));
  EXPECT_EQ(reportsOf("self_heal_final_receipt")[0]["reason"], "sustained");
  const auto text = Json(posted).dump();
  for (const auto* secret : {"sg-password", "JP 02-password"}) EXPECT_EQ(text.find(secret), std::string::npos) << secret;
}

TEST_F(SelfHealTest, ANodeWhoseTrojanServerDiedFailsOverToAnotherNodeOfTheStandInList) {
  // Real trojan servers as nodes, their records as the stand-in service hands them out.
  auto dying = std::make_unique<standins::TrojanNode>(authority_, standins::TrojanNodeOptions{"127.0.0.13", "hk13-password", "hk13.test"});
  standins::TrojanNode other(authority_, {"127.0.0.14", "jp14-password", "jp14.test"});
  node_ = dying->nodeRecord(21, "HK 21");
  const auto backup = other.nodeRecord(22, "JP 22");
  useNodes(Json::array({node_, backup}));
  appdata::AppData::localData["selectedNode"] = node_;
  appdata::AppData::enumData["node_entry_failover_map"] = Json::object();
  // The core speaks trojan to them; loopback destinations still take the node.
  channels_.respond(runner::kProxyServiceChannel, "startVPN",
                    [this](const Json& request) { return startCore(routedThroughTheNode(request)); });
  ASSERT_EQ(pump_.run(ProxyService::startProxy()), true);
  ASSERT_EQ(probeThroughSelector(), 200);

  // The server is gone and the way to it swallows what is sent (a refusal would come back
  // as the core's own 502, which the tunnel probe takes for an answer).
  dying.reset();
  core_->faults().set(psox::ProxySoxConfigBuilder::buildProxyOutboundTag(node_), standins::OutboundFault::stall);
  pump_.advance(60s);
  ASSERT_TRUE(pump_.until([&] { return !reportsOf("self_heal_failover").empty(); })) << "never failed over";
  EXPECT_FALSE(logs_.contains("main backup skipped: candidates=0"));
  EXPECT_EQ(reportsOf("self_heal_failover")[0]["reason"], "success");
  EXPECT_EQ(selectorDefault("trojan-out"), psox::ProxySoxConfigBuilder::buildProxyOutboundTag(backup));
  EXPECT_EQ(probeThroughSelector(), 200);
  EXPECT_TRUE(other.carried(destination())) << "traffic through the other node";
}

TEST_F(SelfHealTest, LateBackupProbesChangeNothing) {
  node_["connect_status"] = "NORMAL";
  Json nodes = Json::array({node_});
  for (int i = 0; i < 4; ++i) nodes.push_back(backupNode(22 + i, "Backup " + std::to_string(i), "127.0.1." + std::to_string(i + 1)));
  useNodes(nodes);
  appdata::AppData::localData["selectedNode"] = node_;
  ASSERT_EQ(pump_.run(ProxyService::startProxy()), true);
  std::vector<std::string> tags;
  for (int i = 1; i <= 4; ++i) tags.push_back(psox::ProxySoxConfigBuilder::buildProxyOutboundTag(nodes[i]));

  // The first three are probed at once; the second answers first.
  std::vector<std::string> probed;
  const std::map<std::string, std::pair<int, bool>> answers = {{tags[0], {3, true}}, {tags[1], {1, true}}, {tags[2], {2, false}}};
  const FailoverCandidates::TrafficProbe probe = [&](std::string tag) -> Task<std::optional<bool>> {
    probed.push_back(tag);
    const auto [seconds, ok] = answers.at(tag);
    co_await core::Clock::current().sleep(std::chrono::seconds(seconds));
    co_return ok;
  };
  const FailoverCandidates::StillCurrent always = [] { return true; };
  EXPECT_TRUE(pump_.run(FailoverCandidates::selectMainBackup(always, probe)));
  EXPECT_EQ(probed, (std::vector<std::string>{tags[0], tags[1], tags[2]}));
  EXPECT_EQ(selectorDefault("trojan-out"), tags[1]);
  EXPECT_EQ(ConnectionStateMachine::routeNodeId(), 23);
  const auto counter = ConnectionStateMachine::transitionCounter();

  // The slower probes answer afterwards: nothing moves.
  pump_.advance(5s);
  EXPECT_EQ(selectorDefault("trojan-out"), tags[1]);
  EXPECT_EQ(ConnectionStateMachine::routeNodeId(), 23);
  EXPECT_EQ(ConnectionStateMachine::transitionCounter(), counter);
  const auto now = Json::parse(standins::testing::bodyOf(standins::testing::controllerRequest(
      controllerPort(), "/proxies/trojan-out", ProxyService::controllerSecretFor(controllerPort()))));
  EXPECT_EQ(now["now"], tags[1]);
  EXPECT_EQ(exitAddress(), "127.0.1.2");
}

TEST_F(SelfHealTest, TheRestartCheckSparesAnAnsweringCoreAndWaitsOutItsCooldown) {
  // Only the restart check itself here: no rounds, no route watch.
  pump_.run(core::Settings::setNode("nodeSelfHealEnabled", false));
  ASSERT_EQ(pump_.run(ProxyService::startProxy()), true);
  const auto starts = [&] { return channels_.callsOf("startVPN").size(); };
  const auto at = [&](std::int64_t msAfterRestart) {
    pump_.advance(std::chrono::milliseconds(*CoreRestart::lastRestartMs() + msAfterRestart - clock_.monotonicMs()));
  };

  pump_.run(CoreRestart::maybeTrigger("all_fail"));
  EXPECT_TRUE(logs_.contains("controller responsive or unknown; skip same-config restart"));
  EXPECT_EQ(starts(), 1u);

  core_.reset();
  pump_.run(CoreRestart::maybeTrigger("all_fail"));
  EXPECT_EQ(starts(), 2u);
  core_.reset();
  at(299'000);
  pump_.run(CoreRestart::maybeTrigger("tunnel_dead"));
  EXPECT_TRUE(logs_.contains("restart skipped: cooldown"));
  EXPECT_EQ(starts(), 2u);
  at(300'000);
  pump_.run(CoreRestart::maybeTrigger("tunnel_dead"));
  EXPECT_EQ(starts(), 3u) << "the budget's first step is 5 minutes too";
}

TEST_F(SelfHealTest, AHungCoreIsRestartedSilentlyOnceThenOnlyAsTheBudgetAllows) {
  ASSERT_EQ(pump_.run(ProxyService::startProxy()), true);
  const auto starts = [&] { return channels_.callsOf("startVPN").size(); };

  // The core hangs: its controller and its inbound accept and answer nothing. The failing
  // round opens an outage; the route watch's checks find the controller silent three times.
  core_->faults().setHung(true);
  pump_.advance(60s);
  ASSERT_TRUE(pump_.until([&] { return starts() == 2u; }));
  EXPECT_TRUE(logs_.contains("[self-heal] main route: controller unresponsive count=3/3"));
  EXPECT_TRUE(logs_.contains("controller unresponsive, restart silent=true reason=controller_unresponsive"));
  EXPECT_TRUE(logs_.contains("(reason=self_heal_core_unresponsive)"));
  EXPECT_FALSE(logs_.contains("count=4/3"));
  ASSERT_TRUE(pump_.until([&] { return ConnectionStateMachine::current() == ProxyConnectionState::connected; }));
  EXPECT_EQ(probeThroughSelector(), 200) << "the new core carries traffic";
  const auto firstRestart = *CoreRestart::lastRestartMs();

  // The new core's controller dies too: no restart before the budget's 5 minutes, then one.
  // While nothing answers, time may run fast; the restarted core's start needs the usual pump.
  RealIoPump fast(io_, clock_, 10ms);
  const auto restartAfterDeath = [&](std::size_t count) {
    core_.reset();
    if (!fast.until([&] { return starts() == count; })) return false;
    return pump_.until([&] { return ConnectionStateMachine::current() == ProxyConnectionState::connected && core_ != nullptr; });
  };
  ASSERT_TRUE(restartAfterDeath(3u));
  const auto secondRestart = *CoreRestart::lastRestartMs();
  EXPECT_GE(secondRestart - firstRestart, 300'000);
  EXPECT_LT(secondRestart - firstRestart, 300'000 + 30'000);

  // And again: the budget's next step is 10 minutes; the 5 minutes of the cooldown only defer it.
  ASSERT_TRUE(restartAfterDeath(4u));
  EXPECT_TRUE(logs_.contains("_restartForSelfHeal deferred: Windows recovery budget"));
  const auto thirdRestart = *CoreRestart::lastRestartMs();
  EXPECT_GE(thirdRestart - secondRestart, 600'000);
  EXPECT_LT(thirdRestart - secondRestart, 600'000 + 30'000);
  EXPECT_EQ(ConnectionStateMachine::displayState(), ProxyConnectionState::connected) << "silent throughout";
}

}  // namespace
}  // namespace zvk::proxy
