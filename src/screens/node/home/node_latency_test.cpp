// The node list's batch latency tests, the pull to refresh and the reload
// with its race fallback, on the virtual clock.
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/async/clock.h"
#include "screens/node/home/node_latency.h"
#include "shell/global.h"
#include "shell/home/scaffold_actions.h"
#include "screens/testing/screen_harness.h"

namespace zvk::screens {
namespace {

using namespace std::chrono_literals;
using testing::group;
using testing::ScreenHarness;
using ui::Finder;

Json addressed(int id) {
  return Json{{"node_id", id}, {"name", "节点 " + std::to_string(id)}, {"server_ip", "127.0.0." + std::to_string(id)},
              {"server_port", 443}, {"connect_status", "NORMAL"}};
}

std::vector<Json> nodes(int from, int to) {
  std::vector<Json> out;
  for (int i = from; i <= to; ++i) out.push_back(addressed(i));
  return out;
}

// A pinger on the virtual clock: each test takes `ms`; the node at `throwing`
// throws. It records when each address started and the most in flight.
struct FakePinger {
  std::int64_t ms = 3000;
  std::string throwing;
  std::vector<std::pair<std::string, std::int64_t>> starts;
  int inFlight = 0, most = 0;

  void install() {
    node::NodeLatency::install([this](std::string address, std::int64_t) -> Task<std::int64_t> {
      starts.emplace_back(address, core::Clock::current().monotonicMs());
      if (address == throwing) throw std::runtime_error("probe broke");
      most = std::max(most, ++inFlight);
      co_await core::Clock::current().sleep(std::chrono::milliseconds(ms));
      --inFlight;
      co_return 42;
    });
  }
  ~FakePinger() { node::NodeLatency::install(nullptr); }
};

TEST(NodeLatencyBatch, TwentyFiveNodesStaggeredTenAtATimeInOrder) {
  ScreenHarness h;
  FakePinger ping;
  ping.throwing = "127.0.0.4";
  ping.install();
  h.setNodeGroups({group("亚洲", nodes(1, 12)), group("美洲", nodes(13, 25))});
  const std::int64_t t0 = h.d().clock().monotonicMs();
  h.d().mount("/node/home");
  h.d().advance(20000ms);
  ASSERT_EQ(ping.starts.size(), 25u);
  EXPECT_LE(ping.most, 10);
  for (std::size_t j = 0; j < ping.starts.size(); ++j) {
    EXPECT_EQ(ping.starts[j].first, "127.0.0." + std::to_string(j + 1)) << "in group and row order";
  }
  // The first ten start on their timers (200 + 110 j); the throwing one frees
  // its slot at once, so the eleventh starts on its timer too.
  for (std::size_t j = 0; j <= 10; ++j) EXPECT_EQ(ping.starts[j].second - t0, 200 + 110 * std::int64_t(j)) << j;
  // Then each waits, in arrival order, for the next slot to free (3 s a test):
  // the twelfth takes the first test's, the last the slot the fifteenth took
  // from the fifth (the fourth threw and left no slot to hand on).
  EXPECT_EQ(ping.starts[11].second - t0, 200 + 3000);
  EXPECT_EQ(ping.starts[24].second - t0, (200 + 110 * 4) + 3000 + 3000);
  // The latency written by a row is the global node's.
  EXPECT_EQ(shell::Global::nodeGroupList[0]["node_list"][0]["delay"], 42);
  EXPECT_FALSE(shell::Global::nodeGroupList[0]["node_list"][3].contains("delay")) << "the throwing test wrote nothing";
  EXPECT_EQ(h.d().find(Finder::key("latency_1")).children().at(0).prop<std::string>("text", ""), "42ms");
}

TEST(NodeLatencyBatch, TestsEndingAfterThePageIsGoneDispatchNothing) {
  ScreenHarness h;
  FakePinger ping;
  ping.install();
  h.setNodeGroups({group("亚洲", nodes(1, 3))});
  h.d().mount("/node/home");
  h.d().advance(250ms);
  EXPECT_EQ(ping.starts.size(), 1u);
  h.d().nav().clear();
  h.d().advance(10000ms);  // a dispatch to the gone page would throw here
  SUCCEED();
}

TEST(NodeLatencyBatch, PullEndsAtOnceAndForcesTestsAfterAFailedRefresh) {
  ScreenHarness h;
  FakePinger ping;
  ping.ms = 10;
  ping.install();
  h.setNodeGroups({group("亚洲", nodes(1, 3))});
  h.fetchAnswer() = [] { return false; };
  h.open("/node/home");
  h.d().advance(2000ms);
  ASSERT_EQ(ping.starts.size(), 3u);
  h.d().pullToRefresh(Finder::key("node_list"));
  EXPECT_EQ(h.d().find(Finder::key("node_list")).prop<std::string>("status", ""), "completed");
  EXPECT_EQ(h.dataUpdates(), std::vector<bool>{true});
  EXPECT_EQ(h.races(), 1) << "the failed refresh falls back to the race";
  h.d().advance(2000ms);
  EXPECT_EQ(ping.starts.size(), 6u) << "every node again, fresh or not";
}

TEST(NodeReload, AnEmptyFetchFallsBackToTheRace) {
  ScreenHarness h;
  h.setNodeGroups({group("亚洲", nodes(1, 2))});
  h.open("/node/home");
  // The fetch "succeeds" with no nodes; the race brings them back.
  h.fetchAnswer() = [&h] {
    h.setNodeGroupsJson(Json::array());
    return true;
  };
  h.raceAnswer() = [&h] {
    h.setNodeGroups({group("欧洲", {addressed(7)})});
    return true;
  };
  h.d().runtime().broadcast(shell::NodeAction::reloadNodeData({{"needFetchData", true}}));
  h.d().pump();
  EXPECT_EQ(h.races(), 1);
  EXPECT_TRUE(h.d().exists(Finder::text("节点 7")));

  // Without a fetch: nothing asked, the list rebuilt at once.
  h.d().runtime().broadcast(shell::NodeAction::reloadNodeData({{"needFetchData", false}}));
  h.d().pump();
  EXPECT_EQ(h.dataUpdates().size(), 1u);
  EXPECT_EQ(h.races(), 1);
}

}  // namespace
}  // namespace zvk::screens
