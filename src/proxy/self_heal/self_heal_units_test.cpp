// The self-heal rules that need no core: failover-map reading (hostile maps
// included), the back-off steps, the backup rotation, the data-plane probe's
// addresses, the error scrub of failover reports and the core log watch.
#include <gtest/gtest.h>

#include "appdata/app_data.h"
#include "core/async/clock.h"
#include "proxy/self_heal/data_plane.h"
#include "proxy/self_heal/failover_candidates.h"
#include "proxy/self_heal/failover_session.h"
#include "proxy/self_heal/probe_targets.h"
#include "proxy/self_heal/self_heal_state.h"

namespace zvk::proxy {
namespace {

using namespace std::chrono_literals;

class FailoverMapTest : public ::testing::Test {
 protected:
  void TearDown() override { appdata::AppData::enumData = Json::object(); }
  void useMap(Json map) { appdata::AppData::enumData["node_entry_failover_map"] = std::move(map); }
};

TEST_F(FailoverMapTest, KeysAndEntriesInEveryWrittenForm) {
  useMap({{"203.0.113.7:", {{"a", Json::array({"IP:198.51.100.1", "198.51.100.1:"})}, {"b", {{"x", "[2001:db8::2]"}}}}},
          {"[2001:db8::1]", "ip: 198.51.100.9"},
          {"198.51.100.20", Json::array({"198.51.100.20", "node.example.com", "[2001:db8::3", "999.1.1.1", 7, nullptr})}});
  EXPECT_EQ(FailoverCandidates::getFailoverCandidates(Json("203.0.113.7")), (std::vector<std::string>{"198.51.100.1", "2001:db8::2"}));
  EXPECT_EQ(FailoverCandidates::getFailoverCandidates(Json(" [2001:DB8::1] ")), (std::vector<std::string>{"198.51.100.9"}));
  // Its own address, host names, broken brackets and non-texts are never candidates.
  EXPECT_TRUE(FailoverCandidates::getFailoverCandidates(Json("198.51.100.20")).empty());
  EXPECT_TRUE(FailoverCandidates::getFailoverCandidates(Json("192.0.2.1")).empty());
  useMap(Json::array({"not", "a", "map"}));
  EXPECT_TRUE(FailoverCandidates::getFailoverCandidates(Json("203.0.113.7")).empty());
}

TEST(MainBackup, ConsecutiveFailedSessionsRotateThroughTheBackups) {
  const std::vector<std::string> seven = {"b1", "b2", "b3", "b4", "b5", "b6", "b7"};
  struct Case {
    std::vector<std::string> candidates;
    int streak;
    std::vector<std::string> picks;
  };
  for (const auto& c : std::vector<Case>{{seven, 0, {"b1", "b2", "b3"}},
                                         {seven, 1, {"b4", "b5", "b6"}},
                                         {seven, 2, {"b7", "b1", "b2"}},
                                         {{"b1", "b2"}, 5, {"b2", "b1"}},
                                         {{}, 3, {}}}) {
    EXPECT_EQ(FailoverCandidates::backupPicks(c.candidates, c.streak), c.picks) << "streak " << c.streak;
  }
}

TEST(DataPlaneProbeAddress, HostAndPortWith443ByDefault) {
  struct Case {
    std::string text;
    std::optional<std::pair<std::string, int>> address;
  };
  for (const auto& c : std::vector<Case>{{"223.5.5.5", {{"223.5.5.5", 443}}},
                                         {" 127.0.0.11:8443 ", {{"127.0.0.11", 8443}}},
                                         {"[2001:db8::1]:53", {{"2001:db8::1", 53}}},
                                         {"2001:db8::1", {{"2001:db8::1", 443}}},
                                         {"dns.example:443", {{"dns.example", 443}}},
                                         {"", std::nullopt},
                                         {"1.1.1.1:", std::nullopt},
                                         {"1.1.1.1:0", std::nullopt},
                                         {"1.1.1.1:65536", std::nullopt},
                                         {"1.1.1.1:44x", std::nullopt},
                                         {"[2001:db8::1", std::nullopt}}) {
    const auto parsed = ProbeAddress::parse(c.text);
    ASSERT_EQ(parsed.has_value(), c.address.has_value()) << c.text;
    if (parsed) {
      EXPECT_EQ(std::make_pair(parsed->host, parsed->port), *c.address) << c.text;
    }
  }
}

TEST_F(FailoverMapTest, HostileNestingIsWalkedOnlyToItsBounds) {
  // 10,000 levels deep, with a usable address at the bottom and one near the top.
  Json deep = "198.51.100.50";
  for (int i = 0; i < 10000; ++i) {
    Json outer = Json::array();
    outer.push_back(std::move(deep));
    deep = std::move(outer);
  }
  Json entry = Json::array();
  entry.push_back("198.51.100.2");
  entry.push_back(std::move(deep));
  // A list wider than the bound: only the first 32 items count.
  Json wide = Json::array();
  for (int i = 0; i < 100; ++i) wide.push_back("198.51.100." + std::to_string(100 + i));
  entry.push_back(std::move(wide));
  Json map = Json::object();
  map["203.0.113.7"] = std::move(entry);
  useMap(std::move(map));
  const auto candidates = FailoverCandidates::getFailoverCandidates(Json("203.0.113.7"));
  ASSERT_EQ(candidates.size(), 1u + FailoverCandidates::kMaxItems);
  EXPECT_EQ(candidates.front(), "198.51.100.2");
  EXPECT_EQ(std::count(candidates.begin(), candidates.end(), "198.51.100.50"), 0) << "too deep to be walked";
}

TEST(FailoverBackoff, DoublesFrom120To1800AndASuccessStartsAgain) {
  core::VirtualClock clock;
  core::ScopedClock scoped(clock);
  FailoverSession::resetForTests();
  std::vector<int> steps;
  for (int i = 0; i < 6; ++i) steps.push_back(FailoverSession::applyBackoffCooldown());
  EXPECT_EQ(steps, (std::vector<int>{120, 240, 480, 960, 1800, 1800}));
  EXPECT_EQ(FailoverSession::cooldownUntilMs(), clock.monotonicMs() + 1'800'000);
  FailoverSession::resetStreak();
  EXPECT_FALSE(FailoverSession::cooldownUntilMs());
  EXPECT_EQ(FailoverSession::applyBackoffCooldown(), 120);
  FailoverSession::resetForTests();
}

TEST(FailoverErrorText, LosesUrlsAddressesAndCredentialsAndStaysShort) {
  const auto text = FailoverSession::scrubError("dial https://node.example.com/x?a=1 via 203.0.113.7:443 failed; token: abc123 " +
                                                std::string(2000, 'x'));
  for (const char* gone : {"node.example.com", "203.0.113.7", "443", "abc123"}) EXPECT_EQ(text.find(gone), std::string::npos) << text;
  EXPECT_NE(text.find("[redacted]"), std::string::npos);
  EXPECT_LE(text.size(), FailoverSession::kErrorLimit);
  EXPECT_EQ(FailoverSession::scrubError("短" + std::string(600, 'x')).size(), FailoverSession::kErrorLimit + 2) << "whole characters";
}

TEST(CoreLogWatch, FaultWindowsAndRecentlyActiveOutbounds) {
  core::VirtualClock clock;
  core::ScopedClock scoped(clock);
  ProbeTargets::resetForTests();
  const Json target = {{"node_id", 11}, {"ip", "127.0.0.5"}, {"port", 443}, {"outbound_tag", "hk-01-11"}};
  ProbeTargets::onLogBatch("INFO [1] outbound/trojan[hk-01-11]: outbound connection to 1.1.1.1:443\n\n");
  EXPECT_TRUE(ProbeTargets::isRecentlyActive(target));
  EXPECT_EQ(ProbeTargets::selectForRound({target}, "periodic", 1).size(), 1u);

  ProbeTargets::onLogBatch("ERROR network is unreachable");
  EXPECT_FALSE(ProbeTargets::isRecentlyActive(target)) << "traffic proves nothing while the network is faulty";
  ProbeTargets::onLogBatch("INFO default network -> ethernet");
  EXPECT_TRUE(ProbeTargets::isRecentlyActive(target));

  asio::io_context io;
  clock.advance(io, 26s);
  EXPECT_FALSE(ProbeTargets::isRecentlyActive(target)) << "25 s after its last connection";
  // Inactive targets join periodic rounds every third round, unless none is active.
  const Json other = {{"node_id", 12}, {"ip", "127.0.0.6"}, {"port", 443}, {"outbound_tag", "jp-02-12"}};
  EXPECT_EQ(ProbeTargets::selectForRound({target, other}, "periodic", 1).size(), 1u);
  EXPECT_EQ(ProbeTargets::selectForRound({target, other}, "periodic", 3).size(), 2u);
  EXPECT_EQ(ProbeTargets::selectForRound({target, other}, "connect_success", 1).size(), 2u);
  ProbeTargets::resetForTests();
}

}  // namespace
}  // namespace zvk::proxy
