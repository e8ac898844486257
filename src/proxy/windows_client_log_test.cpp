#include <gtest/gtest.h>

#include "appdata/app_data.h"
#include "core/async/clock.h"
#include "core/async/spawn.h"
#include "api/api.h"
#include "proxy/windows_client_log.h"

namespace zvk::proxy {
namespace {

using psox::WindowsClientLogReceipt;

class WindowsClientLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WindowsClientLogSeams seams;
    seams.apiHasBaseAddress = [this] { return hasBase_; };
    seams.postClientLog = [this](const Json& params) -> Task<Json> {
      posted_.push_back(params);
      if (throwOnPost_) throw std::runtime_error("network");
      co_return answer_;
    };
    seams.diagSoftware = [this]() -> Task<Json> {
      ++softwareAsked_;
      co_return Json{{"zeta", 1}, {"alpha", 2}};
    };
    seams.signedIn = [this] { return signedIn_; };
    seams.localData = [] { return Json{{"user", {{"user_id", 77}}}}; };
    WindowsClientLog::install(std::move(seams));
  }
  void TearDown() override { WindowsClientLog::installDefaults(); }

  WindowsClientLogReceipt send(const Json& payload) {
    return clock_.run(io_, WindowsClientLog::sendWindowsClientLog(payload));
  }

  asio::io_context io_;
  core::VirtualClock clock_;
  core::ScopedClock scoped_{clock_};
  bool hasBase_ = true, signedIn_ = true, throwOnPost_ = false;
  Json answer_ = {{"code", 0}, {"message", "ok"}};
  std::vector<Json> posted_;
  int softwareAsked_ = 0;
};

TEST_F(WindowsClientLogTest, SendsThroughTheApiWithTheSoftwareList) {
  const Json report = {{"type", "windows_protocol"}, {"context", {{"result", "ok"}}}};
  EXPECT_EQ(send(report), WindowsClientLogReceipt::stored);
  ASSERT_EQ(posted_.size(), 1u);
  EXPECT_EQ(posted_[0]["context"]["software"], Json::array({"alpha", "zeta"}));
  send(report);
  EXPECT_EQ(softwareAsked_, 1);  // reused for 60 s
  clock_.advance(io_, std::chrono::seconds(60));
  send(report);
  EXPECT_EQ(softwareAsked_, 2);

  send({{"type", "network_stall"}, {"context", Json::object()}});
  EXPECT_FALSE(posted_.back()["context"].contains("software"));
  send({{"type", "connection_fail"}, {"context", {{"software", "given"}}}});
  EXPECT_EQ(posted_.back()["context"]["software"], "given");

  answer_ = {{"code", 0}, {"message", "rate limited"}};
  EXPECT_EQ(send(report), WindowsClientLogReceipt::rateLimited);
  throwOnPost_ = true;
  EXPECT_EQ(send(report), WindowsClientLogReceipt::retry);
  hasBase_ = false;
  const auto before = posted_.size();
  EXPECT_EQ(send(report), WindowsClientLogReceipt::retry);
  EXPECT_EQ(posted_.size(), before);
}

TEST_F(WindowsClientLogTest, DefaultsReadTheApiTokenAndTheLocalData) {
  WindowsClientLog::installDefaults();
  const auto token = api::Api::userToken();
  const auto local = appdata::AppData::localData;
  api::Api::setUserToken("t");
  appdata::AppData::localData = {{"user", {{"user_id", 31}}}};
  EXPECT_EQ(WindowsClientLog::windowsTelemetryOwner(), "1001:31");
  api::Api::setUserToken("");
  EXPECT_EQ(WindowsClientLog::windowsTelemetryOwner(), "1001:0");
  api::Api::setUserToken(token);
  appdata::AppData::localData = local;
}

TEST_F(WindowsClientLogTest, OwnerIsTheSignedInUser) {
  EXPECT_EQ(WindowsClientLog::windowsTelemetryOwner(), "1001:77");
  signedIn_ = false;
  EXPECT_EQ(WindowsClientLog::windowsTelemetryOwner(), "1001:0");
  WindowsClientLog::uninstall();
  EXPECT_EQ(WindowsClientLog::windowsTelemetryOwner(), "1001:0");
  EXPECT_EQ(clock_.run(io_, WindowsClientLog::sendWindowsClientLog({{"type", "x"}})), WindowsClientLogReceipt::retry);
}

}  // namespace
}  // namespace zvk::proxy
