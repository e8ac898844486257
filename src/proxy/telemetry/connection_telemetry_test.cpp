#include <gtest/gtest.h>

#include "api/identity/build_identity.h"
#include "appdata/app_data.h"
#include "core/async/clock.h"
#include "core/crypto/bytes.h"
#include "core/crypto/digest.h"
#include "core/store/memory_storage.h"
#include "api/telemetry/network_health_receipt.h"
#include "proxy/telemetry/connection_telemetry.h"
#include "service/client_log.h"

namespace zvk::proxy {
namespace {

class ConnectionTelemetryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ConnectionTelemetry::resetForTests();
    api::BuildIdentity::setCurrent(std::nullopt);
    appdata::AppData::localData = {{"user", {{"user_id", 42}}}};
    appdata::AppData::apiBody = {{"code", 0}, {"data", {{"user_data", {{"token", "t0k"}}}}}};
  }
  void TearDown() override {
    ConnectionTelemetry::resetForTests();
    api::BuildIdentity::setCurrent(std::nullopt);
    appdata::AppData::localData = Json::object();
    appdata::AppData::apiBody = Json{{"code", nullptr}, {"message", ""}, {"data", Json::object()}};
  }
  void settle() {
    clock_.run(io_, ConnectionTelemetry::summary()->sync());
  }

  asio::io_context io_;
  core::VirtualClock clock_;
  core::ScopedClock scoped_{clock_};
  std::shared_ptr<core::MemoryStorage> store_ = std::make_shared<core::MemoryStorage>();
};

TEST_F(ConnectionTelemetryTest, RequestedProtocolFollowsTheNode) {
  Json reality = {{"type", "vless-reality"}};
  Json eight = Json::array(), nine = Json::array();
  for (int i = 0; i < 7; ++i) eight.push_back({{"type", "trojan"}});
  eight.push_back(reality);
  for (int i = 0; i < 8; ++i) nine.push_back({{"type", "trojan"}});
  nine.push_back(reality);
  const std::pair<Json, StartProtocol> cases[] = {
      {nullptr, StartProtocol::unknown},
      {Json::object(), StartProtocol::unknown},
      {{{"reality_only", true}, {"protocols", Json::array()}}, StartProtocol::rvv},
      {{{"node_id", 1}}, StartProtocol::trojan},
      {{{"protocols", eight}}, StartProtocol::rvv},
      {{{"protocols", nine}}, StartProtocol::trojan},
  };
  for (const auto& [node, protocol] : cases) EXPECT_EQ(ConnectionTelemetry::requestedProtocol(node), protocol) << node.dump();
}

TEST_F(ConnectionTelemetryTest, OwnerIsTheDigestOfTheSignedInUser) {
  EXPECT_EQ(ConnectionTelemetry::owner(), core::crypto::toHex(core::crypto::sha256(std::string("1001:42"))));
  appdata::AppData::apiBody["data"]["user_data"]["token"] = "";
  EXPECT_EQ(ConnectionTelemetry::owner(), std::nullopt);
  appdata::AppData::apiBody["data"]["user_data"]["token"] = "t";
  appdata::AppData::localData["user"]["user_id"] = 0;
  EXPECT_EQ(ConnectionTelemetry::owner(), std::nullopt);
}

TEST_F(ConnectionTelemetryTest, NothingBeforeTheIdentityAndTheStoreThenAttemptsAndATimerWhileSignedIn) {
  ConnectionTelemetry::bind(io_.get_executor(), store_);
  EXPECT_FALSE(ConnectionTelemetry::begin()) << "no build identity yet";
  EXPECT_FALSE(ConnectionTelemetry::summary());

  api::BuildIdentity identity;
  identity.version = "1.4.2";
  api::BuildIdentity::setCurrent(identity);
  ConnectionTelemetry::attemptStage("a1", "prepare");
  ConnectionTelemetry::attemptStage("a1", "native");
  ConnectionTelemetry::attemptFinished("a1", "failed");
  ConnectionTelemetry::attemptFinished("a1", "successes");  // already finished
  ASSERT_TRUE(ConnectionTelemetry::summary());
  clock_.run(io_, ConnectionTelemetry::summary()->sync());
  EXPECT_TRUE(ConnectionTelemetry::timerRunning());
  const auto& windows = ConnectionTelemetry::summary()->windows();
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0].counters[static_cast<int>(StartOutcome::native)], 1);
  EXPECT_EQ(windows[0].attempts(), 1);
  const auto stored = clock_.run(io_, store_->getString(ConnectionTelemetry::kStoreKey));
  ASSERT_TRUE(stored);
  EXPECT_EQ(Json::parse(*stored)["windows"][0]["fail_native"], 1);

  // Signed out: no attempts, the timer stops.
  appdata::AppData::apiBody["data"]["user_data"]["token"] = "";
  ConnectionTelemetry::sync();
  EXPECT_FALSE(ConnectionTelemetry::timerRunning());
  EXPECT_FALSE(ConnectionTelemetry::begin());
  settle();
}

TEST_F(ConnectionTelemetryTest, TheStandInServiceConfirmsOnlyTheSummaryItStored) {
  const std::string id(32, 'c');
  const Json report = ConnectionTelemetry::report({{"schema", 1}, {"summary_id", id}, {"attempts", 1}});
  EXPECT_EQ(report["type"], "connection_summary");
  EXPECT_EQ(report["reason"], "daily");
  const auto answer = Json::parse(standins::clientLogAnswer(report));
  EXPECT_TRUE(api::NetworkHealthReceipt::summaryStored(answer, id));
  EXPECT_FALSE(api::NetworkHealthReceipt::summaryStored(answer, std::string(32, 'd')));
  EXPECT_FALSE(api::NetworkHealthReceipt::summaryStored(
      Json::parse(standins::clientLogAnswer(ConnectionTelemetry::report({{"schema", 2}, {"summary_id", id}}))), id));
}

}  // namespace
}  // namespace zvk::proxy
