#include "api/roots/http_race.h"

#include <gtest/gtest.h>

#include <set>

namespace zvk::api {
namespace {

using namespace std::chrono_literals;

// Each candidate's answer after a delay; "" answers null.
struct Script {
  std::map<std::string, std::pair<core::Clock::Ms, std::string>> plan;
  std::set<std::string> cancelled;
  std::set<std::string> started;

  RaceProbe<std::string> probe() {
    return [this](std::string candidate, core::CancelToken token) -> Task<std::optional<std::string>> {
      started.insert(candidate);
      const auto [delay, answer] = plan.at(candidate);
      if (delay.count() > 0 && !co_await core::Clock::current().sleep(delay, token)) {
        cancelled.insert(candidate);
        co_return std::nullopt;
      }
      if (answer == "throw") throw std::runtime_error("probe failed");
      if (answer.empty()) co_return std::nullopt;
      co_return answer;
    };
  }
};

class HttpRaceTest : public ::testing::Test {
 protected:
  std::optional<std::string> race(const std::vector<std::string>& candidates, Script& script,
                                  std::optional<core::Clock::Ms> timeout = std::nullopt,
                                  std::optional<core::CancelToken> parent = std::nullopt) {
    return clock_.run(io_, firstHttpSuccess<std::string>(candidates, script.probe(), timeout, parent));
  }
  std::int64_t elapsed() const { return clock_.monotonicMs() - start_; }

  asio::io_context io_;
  core::VirtualClock clock_;
  core::ScopedClock scoped_{clock_};
  std::int64_t start_ = clock_.monotonicMs();
};

TEST_F(HttpRaceTest, FirstAnswerWinsAndLosersAreCancelled) {
  // The first root fails at once: that must not end the race.
  Script script{{{"a", {0ms, ""}}, {"b", {300ms, "b-answer"}}, {"c", {1000ms, "c-answer"}}, {"d", {2000ms, ""}}}};
  EXPECT_EQ(race({"a", "b", "c", "d"}, script, 6000ms), "b-answer");
  EXPECT_EQ(elapsed(), 300);
  EXPECT_EQ(script.started.size(), 4u);
  clock_.advance(io_, 10ms);
  EXPECT_EQ(script.cancelled, (std::set<std::string>{"c", "d"}));
}

TEST_F(HttpRaceTest, NullWhenAllFailTimeOutOrParentCancels) {
  {
    Script script{{{"a", {100ms, ""}}, {"b", {200ms, "throw"}}}};
    EXPECT_EQ(race({"a", "b"}, script, 6000ms), std::nullopt);
    EXPECT_EQ(elapsed(), 200);
  }
  {
    start_ = clock_.monotonicMs();
    Script script{{{"a", {9000ms, "late"}}}};
    EXPECT_EQ(race({"a"}, script, 6000ms), std::nullopt);
    EXPECT_EQ(elapsed(), 6000);
    clock_.advance(io_, 1ms);
    EXPECT_EQ(script.cancelled, std::set<std::string>{"a"});
  }
  {
    start_ = clock_.monotonicMs();
    Script script{{{"a", {5000ms, "late"}}, {"b", {5000ms, "late"}}}};
    core::CancelToken parent;
    core::spawnDetached(io_, [](core::CancelToken token) -> Task<void> {
      co_await core::Clock::current().sleep(50ms);
      token.cancel();
    }(parent));
    EXPECT_EQ(race({"a", "b"}, script, std::nullopt, parent), std::nullopt);
    EXPECT_EQ(elapsed(), 50);
    clock_.advance(io_, 1ms);
    EXPECT_EQ(script.cancelled, (std::set<std::string>{"a", "b"}));
    EXPECT_EQ(race({"a"}, script, std::nullopt, parent), std::nullopt);
  }
  Script none;
  EXPECT_EQ(race({}, none), std::nullopt);
  EXPECT_TRUE(none.started.empty());
}

}  // namespace
}  // namespace zvk::api
