// Exit verification and its reports against the stand-in core: a REALITY node
// whose entry the core refuses falls back to trojan, holds it for 30 minutes
// and reports it without secrets.
#include <gtest/gtest.h>

#include "appdata/app_data.h"
#include "proxy/app_seams.h"
#include "proxy/exit_verify/exit_verification.h"
#include "proxy/reports/connection_diagnostics.h"
#include "proxy/reports/protocol_reports.h"
#include "proxy/testing/proxy_road_fixture.h"
#include "proxy/testing/real_io_pump.h"
#include "proxy/windows_client_log.h"
#include "psox/android_antiblock.h"
#include "proxy/testing/recording_client_log.h"

namespace zvk::proxy {
namespace {

using namespace testing;
using namespace std::chrono_literals;

const Json kReality = {{"type", "vless-reality"}, {"port", 8443}, {"server_name", "www.example.com"},
                       {"public_key", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"}, {"short_id", "0123abcd"},
                       {"flow", "xtls-rprx-vision"}, {"fingerprint", "chrome"}};

class ExitVerificationTest : public ProxyRoadTest {
 protected:
  void SetUp() override {
    ProxyRoadTest::SetUp();
    useVirtualTime();
    // These classes keep static state, so each test clears it before and after itself. The hold
    // clock then starts from the virtual clock chosen above.
    ExitVerification::resetForTests();
    ProtocolReports::resetForTests();
    ConnectionDiagnostics::resetForTests();
    ProxySeams::install(&appSeams_);
    // Both URLs are static and outlive the test; TearDown puts them back.
    savedCheck_ = psox::WindowsReality::connectivityCheckUrl;
    savedTrace_ = psox::WindowsReality::traceUrl;
    psox::WindowsReality::connectivityCheckUrl = "http://" + destination() + "/generate_204";
    psox::WindowsReality::traceUrl = "http://" + destination() + "/cdn-cgi/trace";
    node_ = hk_.nodeRecord(11, "HK 01");
    node_["protocols"] = Json::array({kReality});
    appdata::AppData::nodeGroupList = Json::array({{{"name", "演示线路"}, {"node_list", Json::array({node_})}}});
    // The selected node must carry the same REALITY entry as the list, because verification
    // compares the exit with it. User 42 makes the hold owner "1001:42".
    appdata::AppData::localData = {{"selectedNode", node_}, {"selectedProxyMode", 3}, {"user", {{"user_id", 42}}}};
    appdata::AppData::apiBody["data"]["user_data"]["token"] = token_;
    channels_.respond(runner::kProxyServiceChannel, "startVPN", [this](const Json& request) {
      auto reply = startCore(request);
      // Set after startCore, which provides core_, and before the reply, so the client cannot
      // reach the entry before it refuses. The flag is read at each start, so a test may flip it
      // in between.
      if (core_ && realityRefused) core_->faults().set("__zvk_reality_0", standins::OutboundFault::refuse);
      return reply;
    });
    proxy::testing::installRecordingClientLog(posted);
  }
  void TearDown() override {
    psox::WindowsReality::connectivityCheckUrl = savedCheck_;
    psox::WindowsReality::traceUrl = savedTrace_;
    ProtocolReports::resetForTests();
    ExitVerification::resetForTests();
    ConnectionDiagnostics::resetForTests();
    WindowsClientLog::installDefaults();
    appdata::AppData::apiBody = Json{{"code", nullptr}, {"message", ""}, {"data", Json::object()}};
    ProxyRoadTest::TearDown();
  }

  std::vector<Json> reportsOf(const std::string& type) const { return proxy::testing::reportsOfType(posted, type); }
  // Dereferences the resolved exit unchecked: the configuration must contain a main exit.
  static psox::WindowsRealityExit mainExit(const std::shared_ptr<Json>& config) {
    const auto index = psox::WindowsRealityExit::outbounds(config);
    return *psox::WindowsRealityExit::resolve(index, psox::WindowsRealityExit::mainTag(index));
  }
  // Reads the configuration as it was sent to the core, so a selection made after the start does
  // not affect the answer.
  static bool startsOnTrojan(const Json& startRequest) {
    auto config = std::make_shared<Json>(Json::parse(startRequest["configJson"].get<std::string>()));
    return mainExit(config).usingTrojan();
  }
  // Every secret the client knows; none may reach a report.
  std::vector<std::string> secrets() const {
    // The controller secret is included only if there is one for the current port, so call this
    // while connected.
    std::vector<std::string> out{"hk-password", psox::AndroidAntiblock::uuid("hk-password"), token_};
    if (const auto secret = ProxyService::controllerSecretFor(SessionPorts::controllerPort())) out.push_back(*secret);
    return out;
  }

  AppProxySeams appSeams_{io_.get_executor()};
  RealIoPump pump_{io_, clock_};
  std::string savedCheck_, savedTrace_;
  std::string token_ = "sign-in-token-0000000000000000";
  Json node_;
  bool realityRefused = true;
  std::vector<Json> posted;
};

// Three starts: REALITY is refused and trojan takes over, a reconnect inside the hold begins on
// trojan, and a start after the hold begins on REALITY.
TEST_F(ExitVerificationTest, ARefusedRealityEntryFallsBackToTrojanHoldsItHalfAnHourAndReportsIt) {
  ASSERT_EQ(pump_.run(ProxyService::startProxy()), true);
  EXPECT_EQ(ConnectionStateMachine::current(), ProxyConnectionState::connected);
  EXPECT_TRUE(mainExit(ProxyService::runningConfig()).usingTrojan()) << "trojan selected at connect";
  EXPECT_EQ(probeThroughSelector(), 200) << "the trojan member carries the traffic";
  const auto holdKey = "11:" + psox::AndroidAntiblock::uuid("hk-password");
  ASSERT_EQ(ExitVerification::protocolHolds().count(holdKey), 1u);
  // Exact equality works because virtual time has not moved since the hold was written.
  EXPECT_EQ(ExitVerification::protocolHolds().at(holdKey), ExitVerification::holdClockMs() + ExitVerification::kProtocolHoldMs);

  // The report may arrive after startProxy has returned, so the pump runs until it does.
  ASSERT_TRUE(pump_.until([&] { return !reportsOf("windows_protocol").empty(); }));
  const auto report = reportsOf("windows_protocol").front();
  EXPECT_EQ(report["reason"], "proxy_traffic");
  EXPECT_EQ(report["tags"]["node_id"], "11");
  const auto& context = report["context"];
  EXPECT_EQ(context["protocol"], "trojan");
  EXPECT_EQ(context["fallback_result"], "succeeded");
  EXPECT_EQ(context["source"], "start");
  EXPECT_EQ(context["core_version"], "1.12.3");
  EXPECT_EQ(context["steps"][0]["step"], "reality_probe");
  EXPECT_EQ(context["steps"][0]["result"], "traffic_failed");
  ASSERT_TRUE(context.contains("psox_config")) << "the first troubled verification carries the masked configuration";
  // Searches the whole dump of all posts, so a secret is found in whatever field it sits.
  const auto text = Json(posted).dump();
  for (const auto& secret : secrets()) EXPECT_EQ(text.find(secret), std::string::npos) << "leaked " << secret;

  // Reconnecting within the hold starts on trojan and keeps it without another fallback.
  ASSERT_TRUE(pump_.run(ProxyService::stopProxy(true)));
  // The stop leaves a manual disconnect request behind; while it stands, the guard fails and
  // nothing would be verified.
  ProxyService::clearManualDisconnectRequested("user_manual_connect");
  ASSERT_EQ(pump_.run(ProxyService::startProxy()), true);
  EXPECT_TRUE(startsOnTrojan(startRequests.back()));

  // After 30 minutes the next start is on REALITY again.
  ASSERT_TRUE(pump_.run(ProxyService::stopProxy(true)));
  // Exactly the hold's length is enough, since a hold whose end equals the current time is pruned.
  pump_.advance(30min);
  // If the entry still refused, this start would fall back again and take a new hold, and the last
  // expectation would fail.
  realityRefused = false;
  ProxyService::clearManualDisconnectRequested("user_manual_connect");
  ASSERT_EQ(pump_.run(ProxyService::startProxy()), true);
  EXPECT_FALSE(startsOnTrojan(startRequests.back()));
  EXPECT_TRUE(ExitVerification::protocolHolds().empty());
}

TEST_F(ExitVerificationTest, HoldsBelongToTheUserWhoTookThem) {
  ASSERT_EQ(pump_.run(ProxyService::startProxy()), true);
  ASSERT_EQ(ExitVerification::protocolHolds().size(), 1u);
  // Only the owner changes, from "1001:42" to "1001:43", and no time passes, so the hold can go
  // only by the owner check.
  appdata::AppData::localData["user"]["user_id"] = 43;
  ExitVerification::pruneDesktopProtocolHolds();
  EXPECT_TRUE(ExitVerification::protocolHolds().empty());
}

TEST_F(ExitVerificationTest, AVerificationAfterTheUserDisconnectedIsCancelledWithoutProbing) {
  ASSERT_EQ(pump_.run(ProxyService::startProxy()), true);
  auto config = ProxyService::runningConfig();
  auto exit = mainExit(config);
  // Taken while connected and then outdated by the stop; a guard made after the stop would not
  // test the change.
  const auto guard = ExitVerification::desktopRealityGuard(config);
  ASSERT_TRUE(pump_.run(ProxyService::stopProxy(true)));
  psox::WindowsProtocolAttempt attempt("a", 11, "main", "health", true);
  EXPECT_EQ(pump_.run(ExitVerification::verifyDesktopReality(exit, guard, &attempt)), psox::WindowsRealityResult::cancelled());
  // No recorded step shows that the first guard check ended the task before any probe.
  EXPECT_TRUE(attempt.steps().empty());
}

TEST_F(ExitVerificationTest, AWithdrawnRealityOnlyNodeStopsTheConnection) {
  // Disconnected is neither connected nor in transition, so the call returns without a native
  // stop.
  pump_.run(ExitVerification::revokeRealitySelection());
  EXPECT_EQ(ConnectionStateMachine::current(), ProxyConnectionState::disconnected) << "nothing to revoke";
  EXPECT_TRUE(channels_.callsOf("stopVPN").empty());

  ASSERT_EQ(pump_.run(ProxyService::startProxy()), true);
  // Takes the connected branch, hence the single stopVPN call.
  pump_.run(ExitVerification::revokeRealitySelection());
  EXPECT_EQ(ConnectionStateMachine::current(), ProxyConnectionState::disconnected);
  EXPECT_EQ(channels_.callsOf("stopVPN").size(), 1u);
  EXPECT_TRUE(ProxyService::manualDisconnectRequested()) << "a user-initiated stop: self-heal does not bring it back";
}

}  // namespace
}  // namespace zvk::proxy
