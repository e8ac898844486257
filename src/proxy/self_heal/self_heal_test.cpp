// GCC 12 misreads Asio's coroutine frame allocator as a new/delete mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Self-heal against the in-process stand-in core on the virtual clock: a dead
// entry moves to another address of its server, and a network change in TUN
// mode reloads the core once the network settles.
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

#include "proxy/app_seams.h"
#include "proxy/reports/connection_diagnostics.h"
#include "proxy/reports/protocol_reports.h"
#include "proxy/self_heal/core_restart.h"
#include "proxy/self_heal/failover_reports.h"
#include "proxy/self_heal/failover_session.h"
#include "proxy/self_heal/probe_targets.h"
#include "proxy/self_heal/self_heal.h"
#include "proxy/self_heal/self_heal_state.h"
#include "proxy/testing/proxy_road_fixture.h"
#include "proxy/testing/real_io_pump.h"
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
    ProtocolReports::resetForTests();
    ConnectionDiagnostics::resetForTests();
    FailoverSession::resetForTests();
    FailoverReports::resetForTests();
    ProbeTargets::resetForTests();
    SelfHeal::resetForTests();
    CoreRestart::resetForTests();
    SelfHealShared::get() = SelfHealShared{};
    ProxySeams::install(seams_.get());
    savedCheck_ = psox::WindowsReality::connectivityCheckUrl;
    psox::WindowsReality::connectivityCheckUrl = "http://" + destination() + "/generate_204";
    node_ = {{"node_id", 21}, {"name", "SG 01"}, {"server_ip", "127.0.0.8"}, {"server_port", primary_->port()},
             {"password", "sg-password"}, {"ssl_sni", "sg.node.test"}, {"protocols", Json::array({"trojan"})}};
    shell::Global::nodeGroupList = Json::array({{{"name", "演示线路"}, {"node_list", Json::array({node_})}}});
    shell::Global::localData = {{"selectedNode", node_}, {"selectedProxyMode", 3}, {"user", {{"user_id", 42}}}};
    shell::Global::enumData["node_entry_failover_map"] = {{"127.0.0.8", Json::array({"IP:127.0.0.9", "not-an-address"})}};
    // The stand-in dials from the entry's address itself, so the entries need no trojan server.
    channels_.respond(runner::kProxyServiceChannel, "startVPN", [this](const Json& request) {
      auto reply = startCore(request);
      if (core_) core_->faults().setPlainDial({"*"});
      return reply;
    });
    proxy::testing::installRecordingClientLog(posted);
  }
  void TearDown() override {
    seams_.reset();
    psox::WindowsReality::connectivityCheckUrl = savedCheck_;
    shell::Global::enumData = Json::object();
    WindowsClientLog::installDefaults();
    FailoverSession::resetForTests();
    FailoverReports::resetForTests();
    ProbeTargets::resetForTests();
    ProtocolReports::resetForTests();
    ConnectionDiagnostics::resetForTests();
    ProxyRoadTest::TearDown();
  }

  std::vector<Json> reportsOf(const std::string& type) const {
    std::vector<Json> out;
    for (const auto& p : posted)
      if (p.value("type", "") == type) out.push_back(p);
    return out;
  }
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

  std::unique_ptr<EntryListener> primary_ = std::make_unique<EntryListener>("127.0.0.8", 0);
  EntryListener alternative_{"127.0.0.9", primary_->port()};
  ConnectivitySource::Listener listener_;
  std::unique_ptr<AppProxySeams> seams_ = std::make_unique<AppProxySeams>(io_.get_executor(), manualConnectivity());
  RealIoPump pump_{io_, clock_};
  std::string savedCheck_;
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

TEST_F(SelfHealTest, AHungCoreIsRestartedSilentlyOnceThenOnlyWithinTheCooldownAndTheBudget) {
  ASSERT_EQ(pump_.run(ProxyService::startProxy()), true);
  const auto at = [&](std::int64_t msAfterRestart) {
    pump_.advance(std::chrono::milliseconds(*CoreRestart::lastRestartMs() + msAfterRestart - clock_.monotonicMs()));
  };
  const auto starts = [&] { return channels_.callsOf("startVPN").size(); };

  // The controller stops answering: the third unanswered check restarts the core as a background reload.
  core_.reset();
  pump_.run(CoreRestart::checkControllerResponsive());
  pump_.run(CoreRestart::checkControllerResponsive());
  EXPECT_EQ(starts(), 1u);
  pump_.run(CoreRestart::checkControllerResponsive());
  EXPECT_EQ(starts(), 2u);
  EXPECT_TRUE(logs_.contains("controller unresponsive, restart silent=true reason=controller_unresponsive"));
  EXPECT_TRUE(logs_.contains("-> ProxyConnectionState.backgroundReload"));
  EXPECT_EQ(ConnectionStateMachine::current(), ProxyConnectionState::connected);
  EXPECT_EQ(probeThroughSelector(), 200) << "the new core carries traffic";

  core_.reset();
  at(299'000);
  pump_.run(CoreRestart::maybeTrigger("tunnel_dead"));
  EXPECT_TRUE(logs_.contains("restart skipped: cooldown"));
  EXPECT_EQ(starts(), 2u);
  at(300'000);
  pump_.run(CoreRestart::maybeTrigger("tunnel_dead"));
  EXPECT_EQ(starts(), 3u) << "the budget's first step is 5 minutes";

  // The budget's next step is 10 minutes: 5 minutes later the restart is only deferred.
  core_.reset();
  at(300'000);
  pump_.run(CoreRestart::maybeTrigger("tunnel_dead"));
  EXPECT_TRUE(logs_.contains("_restartForSelfHeal deferred: Windows recovery budget"));
  EXPECT_EQ(starts(), 3u);
}

}  // namespace
}  // namespace zvk::proxy
