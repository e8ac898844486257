// Exit verification end to end against the stand-in service: the REALITY node
// the service hands out, whose REALITY entry the core refuses, connects on
// trojan, the service records the protocol report, and the hold decides the
// member later starts begin on. No report and no log line holds a secret.
#include <gtest/gtest.h>

#include "proxy/testing/service_road_fixture.h"
#include "psox/exit/windows_reality_exit.h"

namespace zvk::proxy {
namespace {

using namespace testing;
using namespace std::chrono_literals;

class ExitReportsServiceTest : public ServiceRoadTest {
 protected:
  static bool startsOnTrojan(const Json& startRequest) {
    auto config = std::make_shared<Json>(Json::parse(startRequest["configJson"].get<std::string>()));
    const auto index = psox::WindowsRealityExit::outbounds(config);
    return psox::WindowsRealityExit::resolve(index, psox::WindowsRealityExit::mainTag(index))->usingTrojan();
  }
  bool reconnect() {
    if (!pump_.run(ProxyService::stopProxy(true))) return false;
    ProxyService::clearManualDisconnectRequested("user_manual_connect");
    return pump_.run(ProxyService::startProxy()) == true;
  }
};

TEST_F(ExitReportsServiceTest, ARefusedRealityEntryConnectsOnTrojanAndTheServiceRecordsTheReportWithoutSecrets) {
  ASSERT_TRUE(fetchGlobalData());
  select(4);
  refusedOutbounds = {"__zvk_reality_0"};
  ASSERT_EQ(pump_.run(ProxyService::startProxy()), true);
  EXPECT_FALSE(startsOnTrojan(startRequests.back())) << "the first start tries REALITY";
  EXPECT_EQ(probeThroughSelector(), 200) << "the trojan member carries the traffic";
  EXPECT_EQ(echo_.lastPeer(), "127.0.0.5");

  ASSERT_TRUE(pump_.until([&] { return !reportsOf("windows_protocol").empty(); }));
  const auto report = reportsOf("windows_protocol").front();
  EXPECT_EQ(report["tags"]["node_id"], "4");
  EXPECT_EQ(report["context"]["protocol"], "trojan");
  EXPECT_EQ(report["context"]["fallback_result"], "succeeded");
  EXPECT_EQ(report["context"]["source"], "start");

  // Within the half hour a reconnect starts on trojan; after it, on REALITY again.
  ASSERT_TRUE(reconnect());
  EXPECT_TRUE(startsOnTrojan(startRequests.back()));
  ASSERT_TRUE(pump_.run(ProxyService::stopProxy(true)));
  pump_.advance(30min);
  refusedOutbounds.clear();
  ProxyService::clearManualDisconnectRequested("user_manual_connect");
  ASSERT_EQ(pump_.run(ProxyService::startProxy()), true);
  EXPECT_FALSE(startsOnTrojan(startRequests.back()));
  EXPECT_TRUE(ExitVerification::protocolHolds().empty());

  pump_.advance(5s);
  expectNoSecretLeft();
}

}  // namespace
}  // namespace zvk::proxy
