// A paid account's start that hangs past the slow threshold and then fails,
// against the stand-in service: which reports reach "/user/client-log", and
// when, on the virtual clock.
#include <gtest/gtest.h>

#include "proxy/testing/service_road_fixture.h"

namespace zvk::proxy {
namespace {

using namespace testing;
using namespace std::chrono_literals;

class SlowStartServiceTest : public ServiceRoadTest {
 protected:
  // Signed in with a paid plan, connected once before, then disconnected a while ago.
  void connectedOnceBefore() {
    ASSERT_TRUE(fetchGlobalData());
    ASSERT_GT(appdata::AppData::localData["user"].value("vip_time_seconds", 0), 0);
    select(1);
    ASSERT_EQ(pump_.run(ProxyService::startProxy()), true);
    ASSERT_TRUE(pump_.run(ProxyService::stopProxy(true)));
    ProxyService::clearManualDisconnectRequested("user_manual_connect");
    pump_.advance(3min);  // the queue's pacing of the first connection's reports is over
    service_->clearReceived();
  }
  // The runner holds the start for `hang`, then says the core died.
  void startHangsThenFails(core::Clock::Ms hang) {
    startsCore = false;
    channels_.respondAsync(kProxyServiceChannel, "startVPN", [hang](const Json&) -> Task<runner::CallResult> {
      co_await core::Clock::current().sleep(hang);
      co_return runner::CallResult::reply(Json{{"state", "failed"},
                                               {"reason", "process_died"},
                                               {"stage", "spawn"},
                                               {"error_code", 1},
                                               {"attempt_id", "0123456789abcdef0123456789abcdef"},
                                               {"detail", "core exited with code 1"}});
    });
  }
  // Starts a connect without waiting for it; `done` turns true when it returns.
  void connectInBackground(bool& done) {
    asio::co_spawn(io_, ProxyService::startProxy(), [&done](std::exception_ptr, std::optional<bool>) { done = true; });
  }
  std::size_t count(const std::string& type, const std::string& reason) const {
    std::size_t n = 0;
    for (const auto& report : reportsOf(type)) n += report.value("reason", "") == reason;
    return n;
  }
};

TEST_F(SlowStartServiceTest, AHangingStartPostsTheSlowReportOnTimeAndThenEveryFailureReportOnce) {
  connectedOnceBefore();
  startHangsThenFails(16s);
  bool done = false;
  connectInBackground(done);

  // The slow report is routine: 12 s after the start, plus the queue's 2 s for a first routine report.
  pump_.advance(13s);
  EXPECT_EQ(count("connection_fail", "pending_slow"), 0u);
  pump_.advance(2s);
  ASSERT_EQ(count("connection_fail", "pending_slow"), 1u);
  EXPECT_FALSE(done);

  // The failure's reports are critical: they go as soon as the start has failed.
  pump_.advance(2s);
  ASSERT_TRUE(done);
  EXPECT_EQ(count("windows_start_attempt", "process_died"), 1u);
  EXPECT_EQ(count("connection_fail", "native_startup_error"), 1u);
  ASSERT_EQ(count("connection_fail", "native_false"), 1u);

  const auto slow = reportsOf("connection_fail").front();
  EXPECT_EQ(slow["reason"], "pending_slow");
  EXPECT_EQ(slow["context"]["slow_threshold_sec"], 12);
  EXPECT_EQ(slow["context"]["elapsed_ms"], 12000);
  EXPECT_EQ(slow["context"]["user_info"]["has_user"], true);
  Json failure;
  for (const auto& report : reportsOf("connection_fail"))
    if (report["reason"] == "native_false") failure = report;
  EXPECT_EQ(failure["context"]["preceded_by_pending_slow"], true);
  EXPECT_EQ(failure["context"]["connection_attempt_id"], slow["context"]["connection_attempt_id"]);

  // Those four are all, and none is sent twice, however long the user waits.
  pump_.advance(3min);
  EXPECT_EQ(service_->clientLogReports().size(), 4u);
  expectNoSecretLeft();
}

}  // namespace
}  // namespace zvk::proxy
