// The log-level sync before a start waits a bounded time: a network-health
// queue whose delivery never ends and a runner that never answers
// setLogEnabled still let the connect finish (real time: the core, the nodes
// and the service answer from their own threads).
#include <gtest/gtest.h>

#include "api/api.h"
#include "api/request/tls_policy.h"
#include "api/telemetry/network_health_telemetry.h"
#include "appdata/app_data.h"
#include "proxy/testing/proxy_road_fixture.h"
#include "service/service.h"

namespace zvk::proxy {
namespace {

using namespace testing;

class CoreLogConnectTest : public ProxyRoadTest {
 protected:
  void SetUp() override {
    ProxyRoadTest::SetUp();
    service_.start();
    api::TlsPolicy::addTrustAnchorPem(service_.authorityPem());
  }
  void TearDown() override {
    api::NetworkHealthTelemetry::resetForTests();
    api::Api::resetForTests();
    service_.stop();
    ProxyRoadTest::TearDown();
  }

  standins::StandinService service_;
};

TEST_F(CoreLogConnectTest, ASilentHealthServiceAndASilentRunnerStillLetTheConnectFinish) {
  // The health report reaches a service that takes it and never answers.
  service_.setFault("/user/client-log", *standins::Fault::parse("silent"));
  api::Api::resetForTests();
  api::Api::setBuiltInRoots(service_.tlsRoot(), "{CONF_API_ROOT_LIST}");
  run(api::Api::initEnvironment());
  appdata::AppData::localData["user"] = {{"user_id", 42}};
  api::Api::setUserToken("token-a");
  api::NetworkHealthTelemetry::resetForTests();
  api::NetworkHealthTelemetry::bind(io_.get_executor());
  api::NetworkHealthTelemetry::record(
      {{"schema", 6}, {"event_id", "0000000000000000000000000000002a"}, {"phase", "started"}, {"duration_ms", 0}});
  ASSERT_EQ(api::NetworkHealthTelemetry::queue().size(), 1u);
  runner::MethodFault hang;
  hang.hang = true;
  channels_.fault(kProxyServiceChannel, "setLogEnabled", hang);

  // From here on the delivery's timer keeps the loop in work: it runs until a condition holds.
  std::optional<std::optional<bool>> result;
  core::spawnDetached(io_, [](std::optional<std::optional<bool>>& out) -> Task<void> {
    out = co_await ProxyService::startProxy();
  }(result));
  ASSERT_TRUE(runUntil([&] { return result.has_value(); }));
  EXPECT_EQ(*result, true);
  EXPECT_EQ(ConnectionStateMachine::current(), State::connected);
  EXPECT_TRUE(api::NetworkHealthTelemetry::draining()) << "the start waited for the delivery to end";
  EXPECT_TRUE(logs_.contains("setLogEnabled error: timed out"));

  std::optional<bool> stopped;
  core::spawnDetached(io_, [](std::optional<bool>& out) -> Task<void> { out = co_await ProxyService::stopProxy(true); }(stopped));
  ASSERT_TRUE(runUntil([&] { return stopped.has_value(); }));
}

}  // namespace
}  // namespace zvk::proxy
