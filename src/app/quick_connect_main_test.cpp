/*
 * Runs `quickConnect` against a fake runner for each way a request can arrive or fail. Each row
 * gives the runner's reply or fault and whether the refresh throws, then the expected answer and
 * whether the refresh was reached.
 */
#include "app/quick_connect_main.h"

#include <gtest/gtest.h>

#include "core/async/clock.h"
#include "runner/testing/fake_channels.h"

namespace zvk::app {
namespace {

using runner::kQuickConnectChannel;

TEST(QuickConnectMain, CompletesWithTheRefreshOrWithNull) {
  struct Case {
    const char* name;
    std::optional<Json> request;  // nullopt: takeRequest is missing
    runner::MethodFault fault;
    bool refreshThrows;
    Json completed;
    bool refreshed;
  };
  // Has to be an object, as `quickConnect` refreshes nothing else.
  const Json request = {{"auth", {{"root", "https://api.example"}}}, {"config", "{}"}};
  const Case cases[] = {
      {"a map is refreshed", request, {}, false, "REFRESHED", true},
      {"a list is not a map", Json::array({request}), {}, false, nullptr, false},
      {"a text is not a map", Json("request"), {}, false, nullptr, false},
      {"null", Json(), {}, false, nullptr, false},
      {"missing method", std::nullopt, {}, false, nullptr, false},
      {"runner error", request, {.error = runner::ChannelError{"E", "m", nullptr}}, false, nullptr, false},
      {"never answers", request, {.hang = true}, false, nullptr, false},
      {"refresh fails", request, {}, true, nullptr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh loop, clock and runner for each row keep calls and time from carrying over. The
    // virtual clock lets the row that never answers pass its five-second limit without a real
    // wait.
    asio::io_context io;
    core::VirtualClock clock;
    core::ScopedClock scoped(clock);
    runner::FakeChannels fake;
    // With no reply registered, `takeRequest` counts as missing on the runner.
    if (c.request) fake.reply(kQuickConnectChannel, "takeRequest", *c.request);
    fake.fault(kQuickConnectChannel, "takeRequest", c.fault);
    fake.reply(kQuickConnectChannel, "complete", nullptr);
    Json seen;
    auto refresh = [&](Json r) -> Task<Json> {
      // Recorded before the throw, so a refresh that fails still counts as reached.
      seen = r;
      if (c.refreshThrows) throw std::runtime_error("api down");
      co_return "REFRESHED";
    };
    EXPECT_EQ(clock.run(io, quickConnect(fake, refresh)), c.completed);
    const auto completes = fake.callsOf("complete");
    // Exactly one completion in every row, failures included; the assert also guards the index
    // below.
    ASSERT_EQ(completes.size(), 1u);
    EXPECT_EQ(completes[0].argument, c.completed);
    // `seen` starts null and the refresh is only given objects, so a value that is not null proves
    // it was called.
    EXPECT_EQ(!seen.is_null(), c.refreshed);
    if (c.refreshed) {
      EXPECT_EQ(seen, request);
    }
  }
}

}  // namespace
}  // namespace zvk::app
