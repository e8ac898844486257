#include <gtest/gtest.h>

#include <deque>

#include "core/async/clock.h"
#include "psox/exit/windows_network_stall.h"
#include "psox/exit/windows_recovery_budget.h"

namespace zvk::psox {
namespace {

using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

class StallTest : public ::testing::Test {
 protected:
  StallTest()
      : scoped_(clock_),
        stall_(io_.get_executor(), [] { return std::string("1.4.2"); }, [this] { return owner_; },
               [this](const Json& s) { samples_.push_back(s); },
               [this] {
                 if (draws_.empty()) return std::uint32_t{0};
                 const auto v = draws_.front();
                 draws_.pop_front();
                 return v;
               }) {}

  WindowsNetworkStall::StallPtr cycle(bool tunnelOk, const std::string& protocol = "trojan", bool directOk = true) {
    return stall_.observe(stall_.scope(), ++sequence_, directOk, tunnelOk, true, "wifi", protocol);
  }

  asio::io_context io_;
  core::VirtualClock clock_;
  core::ScopedClock scoped_;
  std::string owner_ = "1001:7";
  std::deque<std::uint32_t> draws_;
  std::vector<Json> samples_;
  WindowsNetworkStall stall_;
  std::int64_t sequence_ = 0;
};

TEST_F(StallTest, FailingCycleStartsAnObservationThatAPassingCycleEndsAsSelfRecovered) {
  auto observed = cycle(false, "vless-reality", false);
  ASSERT_TRUE(observed);
  ASSERT_EQ(samples_.size(), 1u);  // event id 0000...: sampled
  EXPECT_EQ(samples_[0]["phase"], "started");
  EXPECT_EQ(samples_[0]["end_reason"], "live");
  EXPECT_EQ(samples_[0]["duration_ms"], 0);
  EXPECT_EQ(samples_[0]["recovery_ms"], -1);
  EXPECT_TRUE(samples_[0]["outcome"].is_null());
  EXPECT_EQ(samples_[0]["event_id"], std::string(32, '0'));
  EXPECT_EQ(samples_[0]["direct_ok"], 0);

  clock_.advance(io_, seconds(42));
  EXPECT_FALSE(cycle(true, "vless-reality"));
  ASSERT_EQ(samples_.size(), 2u);
  const auto& end = samples_[1];
  EXPECT_EQ(end["phase"], "recovered");
  EXPECT_EQ(end["outcome"], "self_recovered");
  EXPECT_EQ(end["end_source"], "healthy");
  EXPECT_EQ(end["duration_ms"], 42000);
  EXPECT_EQ(end["recovery_ms"], 42000);
  EXPECT_EQ(end["ended_ms"], end["started_ms"].get<std::int64_t>() + 42000);
  EXPECT_EQ(end["fallback_attempted"], false);
  EXPECT_TRUE(end["fallback_selector_ok"].is_null());
  EXPECT_EQ(end["direct_ok"], 1);  // the latest direct probe
}

TEST_F(StallTest, FallbackSelectionThenPassingProbeIsFallbackRecovered) {
  auto observed = cycle(false, "vless-reality");
  stall_.selector(observed, "trojan", false);
  stall_.selector(observed, "trojan", true);
  stall_.verify(observed, false);
  EXPECT_EQ(stall_.current(), observed);
  stall_.verify(observed, true);
  EXPECT_FALSE(stall_.current());
  const auto& end = samples_.back();
  EXPECT_EQ(end["outcome"], "fallback_recovered");
  EXPECT_EQ(end["protocol_at_start"], "vless-reality");
  EXPECT_EQ(end["protocol_at_end"], "trojan");
  EXPECT_EQ(end["fallback_attempted"], true);
  EXPECT_EQ(end["fallback_selector_ok"], true);
  EXPECT_EQ(end["probe_first_ok"], false);
  EXPECT_EQ(end["probe_last_ok"], true);
}

TEST_F(StallTest, ObservationLimitEndsItAndTheNextStallWaitsForAHealthyCycle) {
  auto observed = cycle(false);
  stall_.selector(observed, "trojan", true);
  clock_.advance(io_, milliseconds(WindowsNetworkStall::kObservationLimitMs));  // the timer alone ends it
  EXPECT_FALSE(stall_.current());
  EXPECT_EQ(samples_.back()["outcome"], "fallback_failed");
  EXPECT_EQ(samples_.back()["end_reason"], "observation_timeout");
  EXPECT_EQ(samples_.back()["phase"], "interrupted");
  EXPECT_EQ(samples_.back()["duration_ms"], 300000);

  EXPECT_FALSE(cycle(false));  // waiting for healthy
  EXPECT_FALSE(cycle(true));
  ASSERT_TRUE(cycle(false));
  clock_.advance(io_, seconds(301));
  EXPECT_EQ(samples_.back()["outcome"], "failed");
  EXPECT_EQ(samples_.back()["duration_ms"], 300000);
}

TEST_F(StallTest, ProtocolChangeBoundariesStaleCyclesAndOwnerChange) {
  auto observed = cycle(false, "trojan");
  EXPECT_FALSE(cycle(false, "vless-reality"));
  EXPECT_EQ(samples_.back()["outcome"], "observation_aborted");
  EXPECT_EQ(samples_.back()["end_source"], "config_replaced");
  EXPECT_EQ(samples_.back()["end_reason"], "settings_change");

  // Sequence 5 then 4: the second is ignored.
  auto scope = stall_.scope();
  EXPECT_TRUE(stall_.observe(scope, 5, true, false, true, "wifi", std::string("trojan")));
  EXPECT_FALSE(stall_.observe(scope, 4, true, true, true, "wifi", std::string("trojan")));
  EXPECT_TRUE(stall_.current());

  // A cycle that began before a boundary carries an old scope.
  stall_.boundary("user_stop");
  EXPECT_EQ(samples_.back()["end_source"], "user_stop");
  EXPECT_EQ(samples_.back()["end_reason"], "service_end");
  EXPECT_FALSE(stall_.observe(scope, 6, true, false, true, "wifi", std::string("trojan")));

  // Another user: the running observation is dropped unpublished.
  ASSERT_TRUE(cycle(false));
  const auto published = samples_.size();
  owner_ = "1001:8";
  stall_.boundary("network_event", "environment_change");
  EXPECT_EQ(samples_.size(), published);
  EXPECT_FALSE(stall_.current());

  owner_.clear();  // signed out: nothing is observed
  EXPECT_FALSE(cycle(false));
}

TEST_F(StallTest, OnlyEventIdsWhoseFirstWordIsAMultipleOfAHundredArePublished) {
  draws_ = {100, 1, 2, 3};
  ASSERT_TRUE(cycle(false));
  EXPECT_EQ(samples_.back()["event_id"], "00000064000000010000000200000003");
  cycle(true);
  const auto published = samples_.size();
  draws_ = {101, 0, 0, 0};
  ASSERT_TRUE(cycle(false));
  EXPECT_EQ(stall_.current()->eventId.substr(0, 8), "00000065");
  cycle(true);
  EXPECT_EQ(samples_.size(), published);
}

TEST(WindowsRecoveryBudget, BacksOffFiveTenTwentyThenThirtyMinutes) {
  WindowsRecoveryBudget budget;
  const std::int64_t min = 60000;
  EXPECT_TRUE(budget.reserve(0));
  EXPECT_FALSE(budget.reserve(4 * min));
  EXPECT_TRUE(budget.reserve(5 * min));
  EXPECT_FALSE(budget.reserve(15 * min - 1));
  EXPECT_TRUE(budget.reserve(15 * min));
  EXPECT_FALSE(budget.reserve(35 * min - 1));
  EXPECT_TRUE(budget.reserve(35 * min));
  std::int64_t at = 35 * min;
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(budget.reserve(at + 30 * min - 1));
    EXPECT_TRUE(budget.reserve(at + 30 * min));
    at += 30 * min;
  }
  budget.reset();
  EXPECT_TRUE(budget.reserve(at + 1));
  EXPECT_EQ(budget.nextAllowedMs(), at + 1 + 5 * min);
}

TEST(WindowsRecoveryBudget, TenHealthyMinutesResetIt) {
  const std::int64_t min = 60000;
  WindowsRecoveryBudget budget;
  budget.reserve(0);
  budget.reserve(5 * min);
  ASSERT_EQ(budget.step(), 2);
  for (int i = 0; i <= 10; ++i) budget.observeTunnel(true, 20 * min + i * min);
  EXPECT_EQ(budget.step(), 0);

  // A 241-second gap restarts the stretch; a failure forgets it.
  budget.reserve(40 * min);
  std::int64_t t = 50 * min;
  budget.observeTunnel(true, t);
  budget.observeTunnel(true, t += 241000);
  for (int i = 0; i < 9; ++i) budget.observeTunnel(true, t += min);
  EXPECT_EQ(budget.step(), 1);
  budget.observeTunnel(true, t += min);
  EXPECT_EQ(budget.step(), 0);

  budget.reserve(t);
  budget.observeTunnel(true, t += min);
  for (int i = 0; i < 9; ++i) budget.observeTunnel(true, t += min);
  budget.observeTunnel(false, t += 1000);
  budget.observeTunnel(true, t += min);
  EXPECT_EQ(budget.step(), 1);
}

// The budget runs on wall-clock time: a system clock set back a day must not
// hold recovery (or the healthy stretch) for that day.
TEST(WindowsRecoveryBudget, WallClockSetBackKeepsTheRemainingWait) {
  const std::int64_t min = 60000;
  const std::int64_t day = 24 * 60 * min;
  const std::int64_t t = 400 * day;
  WindowsRecoveryBudget budget;
  ASSERT_TRUE(budget.reserve(t));
  budget.observeTunnel(false, t + 2 * min);
  const std::int64_t back = t - day + 2 * min;  // the next cycle, with the clock a day earlier
  budget.observeTunnel(false, back);
  EXPECT_FALSE(budget.reserve(back + 3 * min - 1));
  EXPECT_TRUE(budget.reserve(back + 3 * min));
  EXPECT_EQ(budget.step(), 2);

  std::int64_t now = back + 3 * min;
  budget.observeTunnel(true, now += min);
  for (int i = 0; i < 5; ++i) budget.observeTunnel(true, now += min);
  now -= day;  // set back in the middle of the healthy stretch; the step itself counts as no time
  for (int i = 0; i < 6; ++i) budget.observeTunnel(true, now += min);
  EXPECT_EQ(budget.step(), 0);
}

}  // namespace
}  // namespace zvk::psox
