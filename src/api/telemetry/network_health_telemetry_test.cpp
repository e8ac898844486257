#include "api/testing/standin_api_test.h"
#include "api/telemetry/network_health_telemetry.h"

#include <gtest/gtest.h>


#include <cstdio>
#include <memory>

#include "api/api.h"
#include "api/global_data/home_load_status.h"
#include "api/request/tls_policy.h"
#include "appdata/app_data.h"
#include "core/async/clock.h"
#include "core/async/spawn.h"
#include "core/settings/settings.h"
#include "core/store/memory_storage.h"
#include "diag/extra_sentry_features.h"
#include "diag/net_diagnostic_log.h"
#include "service/service.h"

namespace zvk::api {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using standins::Fault;
using Telemetry = NetworkHealthTelemetry;

// Pads the number to 32 hex digits, plus the terminating zero: eventId(200) ends in c8.
std::string eventId(int n) {
  char id[33];
  std::snprintf(id, sizeof id, "%032x", n);
  return id;
}

Json stallEvent(int n, const char* phase = "started") {
  return Json{{"schema", 6}, {"event_id", eventId(n)}, {"phase", phase}, {"duration_ms", 0}};
}

class NetworkHealthTelemetryTest : public test_support::StandinApiTest {
 protected:
  void SetUp() override {
    StandinApiTest::SetUp();
    core::runToEnd(io_, Api::initEnvironment());
    // Has to follow the base set-up, which replaces the local data with an empty object and so
    // would remove the user.
    signIn(42, "token-a");
    diag::ExtraSentryFeatures::resetForTests();
    diag::ExtraSentryFeatures::setAccountSource([] {
      return diag::ExtraSentryFeatures::Account{Telemetry::user(), Api::userToken()};
    });
    diag::ExtraSentryFeatures::setEnabled(true);
    Telemetry::resetForTests();
    Telemetry::bind(io_.get_executor());
  }
  void TearDown() override {
    // Cancels the timer and drops the monitor while io_, whose executor they use, still exists.
    Telemetry::resetForTests();
    diag::ExtraSentryFeatures::resetForTests();
    StandinApiTest::TearDown();
  }

  static void signIn(std::int64_t userId, const std::string& token) {
    appdata::AppData::localData = Json{{"user", {{"user_id", userId}}}};
    Api::setUserToken(token);
  }

  // Real I/O with virtual time standing still, until no delivery runs.
  void settle() {
    const auto deadline = std::chrono::steady_clock::now() + seconds(20);
    io_.restart();
    // A drain just spawned sets its flag only when the loop runs it, so without this poll the wait
    // below could end before the delivery began.
    io_.poll();
    while (Telemetry::draining() && std::chrono::steady_clock::now() < deadline) {
      io_.restart();
      io_.run_one_for(milliseconds(20));
    }
    io_.restart();
    io_.poll();
  }
  void drain() {
    core::spawnDetached(io_, Telemetry::drain());
    settle();
  }
  static std::vector<std::string> queuedIds() {
    std::vector<std::string> ids;
    for (const auto& entry : Telemetry::queue()) ids.push_back(entry.report->value("event_id", ""));
    return ids;
  }
  std::int64_t retryInMs() const { return *Telemetry::retryAtMonoMs() - clock_.monotonicMs(); }
  // Expects the virtual clock not to have moved since the failure, so that the remaining wait is
  // the whole delay: for 120 s it lies between 120000 and 149000 ms, jitter included.
  void expectBackOff(int count, std::int64_t lowS) {
    EXPECT_EQ(Telemetry::failureCount(), count);
    ASSERT_TRUE(Telemetry::retryAtMonoMs());
    EXPECT_GE(retryInMs(), lowS * 1000);
    EXPECT_LE(retryInMs(), (lowS + 29) * 1000);
  }
  // Requests answered with a fault are counted too, so the size is the number of attempts, not of
  // confirmed deliveries.
  std::vector<Json> posted() const {
    std::vector<Json> out;
    for (const auto& request : service_->received()) {
      if (request.path == "/user/client-log") out.push_back(request.params);
    }
    return out;
  }

  // Declared before scoped_, which refers to it and is therefore destroyed first.
  core::VirtualClock clock_;
  core::ScopedClock scoped_{clock_};
};

TEST_F(NetworkHealthTelemetryTest, DeliversTwoAtATimeAndDropsOnlyWhatTheReceiptsConfirm) {
  for (int n = 1; n <= 3; ++n) Telemetry::record(stallEvent(n));
  Telemetry::record(Json{{"schema", 5}, {"event_id", eventId(4)}, {"phase", "recovered"}});
  EXPECT_EQ(Telemetry::queueOwner(), "1001:42");

  drain();
  EXPECT_EQ(queuedIds(), (std::vector<std::string>{eventId(3), eventId(4)}));
  const auto sent = posted();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["type"], "network_stall");
  EXPECT_EQ(sent[0]["reason"], "started");
  EXPECT_EQ(sent[0]["expected_account_id"], 42);
  EXPECT_EQ(sent[0]["tags"], (Json{{"platform", "windows"}}));
  EXPECT_EQ(sent[0]["context"], stallEvent(1));
  EXPECT_EQ(Telemetry::failureCount(), 0);
  EXPECT_FALSE(Telemetry::retryAtMonoMs());

  // An older schema is answered "ignored by version": confirmed all the same.
  drain();
  EXPECT_TRUE(Telemetry::queue().empty());
  EXPECT_EQ(posted().size(), 4u);
  drain();  // an empty queue is a confirmed drain
  EXPECT_EQ(posted().size(), 4u);
  EXPECT_EQ(Telemetry::failureCount(), 0);
}

TEST_F(NetworkHealthTelemetryTest, AFaultOrAnUnconfirmedReceiptKeepsTheHeadAndBacksOff) {
  struct Case {
    const char* name;
    std::optional<std::string> fault;
    Json head;
  };
  // The first three spoil the answer to one request; the last one meets no fault, but its receipt
  // does not confirm an event with such an id.
  const Case cases[] = {
      {"server error", "500*1", stallEvent(1)},
      {"connection reset", "reset*1", stallEvent(1)},
      {"not JSON", "badjson*1", stallEvent(1)},
      {"not stored", std::nullopt, Json{{"schema", 6}, {"event_id", "not-an-id"}, {"phase", "started"}}},
  };
  for (const auto& c : cases) {
    // The hold left by the previous case would keep this one's drain from posting.
    Telemetry::resetForTests();
    Telemetry::bind(io_.get_executor());
    service_->clearFaults();
    service_->clearReceived();
    if (c.fault) service_->setFault("/user/client-log", *Fault::parse(*c.fault));
    Telemetry::record(c.head);
    Telemetry::record(stallEvent(2));
    drain();
    EXPECT_EQ(posted().size(), 1u) << c.name;  // the second waits behind the head
    ASSERT_EQ(Telemetry::queue().size(), 2u) << c.name;
    EXPECT_EQ(*Telemetry::queue().front().report, c.head) << c.name;
    expectBackOff(1, 120);

    // Nothing goes out before the retry time.
    clock_.advance(io_, milliseconds(retryInMs() - 1));
    drain();
    EXPECT_EQ(posted().size(), 1u) << c.name;
  }
}

TEST_F(NetworkHealthTelemetryTest, BackOffGrowsToFifteenMinutesAndOneConfirmedDrainResetsIt) {
  // Without the *1 used above the fault stays on, so all five posts fail.
  service_->setFault("/user/client-log", *Fault::parse("500"));
  Telemetry::record(stallEvent(1));
  // The delays are 60 * 2^n for n = 1 to 4, with 960 cut to 900; the fifth failure repeats the
  // fourth because the count stops at 4.
  const std::int64_t lows[] = {120, 240, 480, 900, 900};
  for (int i = 0; i < 5; ++i) {
    // Moves exactly onto the retry time, which is late enough because the hold applies only to
    // times strictly before it.
    if (i > 0) clock_.advance(io_, milliseconds(retryInMs()));
    drain();
    expectBackOff(std::min(i + 1, 4), lows[i]);
  }
  EXPECT_EQ(posted().size(), 5u);

  service_->clearFaults();
  clock_.advance(io_, milliseconds(retryInMs()));
  drain();
  EXPECT_TRUE(Telemetry::queue().empty());
  EXPECT_EQ(Telemetry::failureCount(), 0);
  EXPECT_FALSE(Telemetry::retryAtMonoMs());
}

TEST_F(NetworkHealthTelemetryTest, TheQueueBelongsToOneAccount) {
  Telemetry::record(stallEvent(1));
  Telemetry::record(stallEvent(2));
  signIn(43, "token-b");  // another account between two drains
  drain();
  EXPECT_EQ(Telemetry::queueOwner(), "1001:43");
  EXPECT_TRUE(Telemetry::queue().empty());
  EXPECT_TRUE(posted().empty());

  // Signed out: the queue empties at the next prune, and events are dropped
  // before they reach the crash-report snapshot.
  diag::ExtraSentryFeatures::sync();
  Telemetry::record(stallEvent(3));
  signIn(43, "");
  EXPECT_EQ(Telemetry::owner(), "");
  Telemetry::record(stallEvent(4, "interrupted"));
  EXPECT_TRUE(Telemetry::queue().empty());
  signIn(0, "token-b");
  EXPECT_EQ(Telemetry::user(), 0);
  Telemetry::record(stallEvent(5, "interrupted"));
  EXPECT_TRUE(Telemetry::queue().empty());

  signIn(43, "token-b");
  Telemetry::record(stallEvent(6, "recovered"));
  EXPECT_EQ(queuedIds(), std::vector<std::string>{eventId(6)});
  ASSERT_NE(diag::ExtraSentryFeatures::snapshot(), nullptr);
  Json health = Json::array();
  for (const auto& entry : diag::ExtraSentryFeatures::snapshot()->networkHealth()) health.push_back(entry.record);
  // Only events 3 and 6 remain: 1 and 2 were recorded for user 42 before the sync, 4 and 5 while
  // nobody was signed in.
  EXPECT_EQ(health, Json::array({{{"phase", "started"}, {"duration_s", 0}}, {{"phase", "recovered"}, {"duration_s", 0}}}));
}

TEST_F(NetworkHealthTelemetryTest, AnAccountSwitchDuringADeliveryStopsItWithoutBackOff) {
  // The delayed answer holds the delivery in its first post, so that the sign-in below falls
  // between sending and receipt.
  service_->setFault("/user/client-log", *Fault::parse("slow:300*1"));
  Telemetry::record(stallEvent(1));
  Telemetry::record(stallEvent(2));
  core::spawnDetached(io_, Telemetry::drain());
  io_.restart();
  io_.poll();
  ASSERT_TRUE(Telemetry::draining());
  signIn(43, "token-b");
  settle();
  // The receipt comes back to a different account, so the second report is not sent and the first
  // is not removed; it takes the prune below to empty the queue.
  EXPECT_EQ(posted().size(), 1u);
  EXPECT_EQ(Telemetry::failureCount(), 0);
  EXPECT_FALSE(Telemetry::retryAtMonoMs());
  Telemetry::pruneWindowsQueue(Telemetry::owner());
  EXPECT_TRUE(Telemetry::queue().empty());
}

TEST_F(NetworkHealthTelemetryTest, EventsQueuedDuringASendStay) {
  service_->setFault("/user/client-log", *Fault::parse("slow:200*1"));
  Telemetry::record(stallEvent(1));
  core::spawnDetached(io_, Telemetry::drain());
  io_.restart();
  io_.poll();
  ASSERT_TRUE(Telemetry::draining());
  core::spawnDetached(io_, Telemetry::drain());  // single flight: this one does nothing
  io_.restart();
  io_.poll();
  Telemetry::record(stallEvent(1));  // an equal event, but another entry
  Telemetry::record(stallEvent(2));
  settle();
  // The delivery took its reports before the send, when the queue held one entry, so the two later
  // ones are not posted. Only the entry with the posted pointer is erased, which leaves the equal
  // event.
  EXPECT_EQ(posted().size(), 1u);
  EXPECT_EQ(queuedIds(), (std::vector<std::string>{eventId(1), eventId(2)}));
}

TEST_F(NetworkHealthTelemetryTest, TheQueueKeepsTheNewest128ForSevenDays) {
  for (int n = 1; n <= 129; ++n) Telemetry::record(stallEvent(n));
  ASSERT_EQ(Telemetry::queue().size(), 128u);
  EXPECT_EQ(queuedIds().front(), eventId(2));
  EXPECT_EQ(queuedIds().back(), eventId(129));
  EXPECT_EQ(Telemetry::queue().front().queuedAtMs, clock_.wallMs());

  // The age goes by the monotonic clock: a change of the system time keeps them.
  clock_.shiftWall(std::chrono::hours(24 * 8));
  Telemetry::pruneWindowsQueue(Telemetry::owner());
  EXPECT_EQ(Telemetry::queue().size(), 128u);

  clock_.advance(io_, std::chrono::hours(24 * 7));
  // Pruning removes nothing at an age equal to the limit; the new event then finds 128 entries and
  // pushes out event 2.
  Telemetry::record(stallEvent(200));
  EXPECT_EQ(Telemetry::queue().size(), 129u - 1u);  // exactly 7 days old: still there
  clock_.advance(io_, std::chrono::hours(24));
  Telemetry::pruneWindowsQueue(Telemetry::owner());
  EXPECT_EQ(queuedIds(), std::vector<std::string>{eventId(200)});
}

TEST_F(NetworkHealthTelemetryTest, SyncDeliversAtOnceAndEveryMinute) {
  Telemetry::record(stallEvent(1));
  Telemetry::sync();
  settle();
  EXPECT_TRUE(Telemetry::queue().empty());
  EXPECT_EQ(posted().size(), 1u);

  Telemetry::record(stallEvent(2));
  Telemetry::sync();  // the second sync starts no second timer
  settle();
  EXPECT_EQ(posted().size(), 2u);
  Telemetry::record(stallEvent(3));
  // Both syncs ran at the same virtual time, so the timer's first tick is due 60 s after them:
  // silent at 59, delivering one second later.
  clock_.advance(io_, seconds(59));
  settle();
  EXPECT_EQ(posted().size(), 2u);
  clock_.advance(io_, seconds(1));
  settle();
  EXPECT_EQ(posted().size(), 3u);
  EXPECT_EQ(clock_.sleepers(), 1u);  // only the periodic timer waits
}

TEST_F(NetworkHealthTelemetryTest, TheMonitorFeedsTheQueueAndWaitsForADeviceId) {
  Telemetry::resetForTests();
  // The fixed value makes the event id predictable: 100 is 0x64, and four 8-digit groups of it
  // give the 32 digits expected below.
  Telemetry::bind(io_.get_executor(), [] { return std::uint32_t{100}; });  // sampled
  auto& monitor = Telemetry::windowsStall();
  EXPECT_EQ(&monitor, &Telemetry::windowsStall());
  const auto scope = monitor.scope();
  EXPECT_EQ(scope.owner, "1001:42");
  ASSERT_TRUE(monitor.observe(scope, 1, true, false, true, "wifi", std::string("trojan")));
  ASSERT_EQ(Telemetry::queue().size(), 1u);
  const auto& event = *Telemetry::queue().front().report;
  EXPECT_EQ(event["phase"], "started");
  EXPECT_EQ(event["event_id"], "00000064000000640000006400000064");
  EXPECT_EQ(event["app_version"], appdata::AppData::appVersion);

  Api::resetForTests();  // no device id yet: nothing goes out
  // The token is put back so that the account still counts as signed in; otherwise sync() would
  // empty the queue, and the missing device id would not be what stops the delivery.
  Api::setUserToken("token-a");
  Telemetry::sync();
  settle();
  EXPECT_TRUE(posted().empty());
  EXPECT_EQ(Telemetry::queue().size(), 1u);
}

TEST(NetworkHealthTelemetryUnbound, TheMonitorNeedsTheLoop) {
  // The state is static, so this makes sure that no executor is bound, whatever ran before in the
  // same process.
  NetworkHealthTelemetry::resetForTests();
  EXPECT_THROW(NetworkHealthTelemetry::windowsStall(), std::logic_error);
  NetworkHealthTelemetry::sync();  // logs, never throws
}

}  // namespace
}  // namespace zvk::api
