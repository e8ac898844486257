#include "proxy/connection_state_machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>

#include "api/testing/standin_api_test.h"
#include "appdata/app_data.h"
#include "core/async/clock.h"
#include "core/log/log_capture.h"
#include "core/rules/rule_storage.h"
#include "proxy/testing/recording_ui_sink.h"

namespace zvk::proxy {
namespace {

using S = ProxyConnectionState;
using CSM = ConnectionStateMachine;
using namespace std::chrono_literals;

constexpr S kAll[] = {S::disconnected, S::connecting,   S::connected,
                      S::disconnecting, S::reconnecting, S::backgroundReload};

class StateMachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CSM::resetForTests();
    CSM::install({io.get_executor(), ui, [this](const Json& params) { reports.push_back(params); }});
    appdata::AppData::localData = Json{{"selectedNode", {{"node_id", "42"}, {"name", "HK 01"}}}};
  }
  void TearDown() override {
    CSM::resetForTests();
    appdata::AppData::localData = Json::object();
    appdata::AppData::nodeGroupList = Json::array();
  }

  // Starts a wait and lets it reach its suspension.
  std::shared_ptr<std::optional<bool>> startWait(std::vector<S> states) {
    auto result = std::make_shared<std::optional<bool>>();
    asio::co_spawn(io, CSM::waitForState(std::move(states)), [result](std::exception_ptr, bool value) { *result = value; });
    clock.advance(io, 0ms);
    return result;
  }

  asio::io_context io;
  core::VirtualClock clock;
  core::ScopedClock scoped{clock};
  core::LogCapture log;
  std::shared_ptr<testing::RecordingUiSink> ui = std::make_shared<testing::RecordingUiSink>();
  std::vector<Json> reports;
};

TEST_F(StateMachineTest, TheTableDecidesEveryChange) {
  const std::vector<std::pair<S, std::vector<S>>> allowed = {
      {S::disconnected, {S::connecting, S::reconnecting}},
      {S::connecting, {S::connected, S::disconnected, S::reconnecting}},
      {S::connected, {S::disconnected, S::backgroundReload, S::disconnecting, S::reconnecting}},
      {S::disconnecting, {S::disconnected}},
      {S::reconnecting, {S::connected, S::connecting, S::disconnected}},
      {S::backgroundReload, {S::reconnecting, S::connected, S::disconnecting, S::disconnected}},
  };
  for (const auto& [from, targets] : allowed) {
    for (S to : kAll) {
      if (to == from) continue;
      CSM::forceTransition(S::disconnected, "reset");
      CSM::forceTransition(from, "setup");
      const auto counter = CSM::transitionCounter();
      const bool expected = std::find(targets.begin(), targets.end(), to) != targets.end();
      log.clear();
      EXPECT_EQ(CSM::transition(to, "probe"), expected)
          << proxyConnectionStateName(from) << " -> " << proxyConnectionStateName(to);
      EXPECT_EQ(CSM::current(), expected ? to : from);
      EXPECT_EQ(CSM::transitionCounter(), counter + (expected ? 1 : 0));
      const std::string line = proxyConnectionStateText(from) + " -> " + proxyConnectionStateText(to) + " (reason=probe)";
      EXPECT_TRUE(log.contains(expected ? "state: " + line : "ILLEGAL transition: " + line + ", ignored",
                               "/common/ConnectionStateMachine"));
    }
  }
}

TEST_F(StateMachineTest, TheCurrentStateChangesNothing) {
  ASSERT_TRUE(CSM::transition(S::connecting, "start_proxy"));
  ui->clear();
  log.clear();
  const auto counter = CSM::transitionCounter();
  EXPECT_TRUE(CSM::transition(S::connecting, "again"));
  CSM::forceTransition(S::connecting, "again");
  EXPECT_EQ(CSM::transitionCounter(), counter);
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(ui->trayUpdates, 0);
  // The safety timer still counts from the real change.
  clock.advance(io, 30s);
  EXPECT_EQ(CSM::current(), S::disconnected);
}

TEST_F(StateMachineTest, ForcedChangesIgnoreTheTableAndSayForced) {
  CSM::forceTransition(S::disconnecting, "stop_timeout");
  EXPECT_EQ(CSM::current(), S::disconnecting);
  EXPECT_EQ(CSM::transitionCounter(), 1u);
  EXPECT_TRUE(log.contains(
      "state: ProxyConnectionState.disconnected -> ProxyConnectionState.disconnecting (FORCED, reason=stop_timeout)"));
}

TEST_F(StateMachineTest, AStuckTransitionIsFreedAfterThirtySecondsFromTheLastChange) {
  CSM::transition(S::connecting, "start_proxy");
  clock.advance(io, 20s);
  CSM::transition(S::reconnecting, "loopback_port_rotate");
  clock.advance(io, 29s);
  EXPECT_EQ(CSM::current(), S::reconnecting);
  clock.advance(io, 1s);
  EXPECT_EQ(CSM::current(), S::disconnected);
  EXPECT_TRUE(log.contains("SAFETY TIMEOUT: stuck in ProxyConnectionState.reconnecting for 30s, force -> disconnected"));
  EXPECT_TRUE(log.contains("(FORCED, reason=safety_timeout)"));
  EXPECT_EQ(clock.sleepers(), 0u);
}

TEST_F(StateMachineTest, ExtendedTimeoutsAndSettledStates) {
  CSM::extendTransitionTimeout(1s);  // not transitioning: nothing armed
  EXPECT_EQ(clock.sleepers(), 0u);

  CSM::transition(S::connecting, "start_proxy");
  CSM::extendTransitionTimeout(90s);
  clock.advance(io, 89s);
  EXPECT_EQ(CSM::current(), S::connecting);
  clock.advance(io, 1s);
  EXPECT_EQ(CSM::current(), S::disconnected);
  EXPECT_TRUE(log.contains("stuck in ProxyConnectionState.connecting for 90s"));

  // Reaching a settled state drops the timer.
  CSM::transition(S::connecting, "start_proxy");
  CSM::transition(S::connected, "port_ready");
  clock.advance(io, 0ms);
  EXPECT_EQ(clock.sleepers(), 0u);
  clock.advance(io, 60s);
  EXPECT_EQ(CSM::current(), S::connected);
}

TEST_F(StateMachineTest, WaitForStateEndsAtTheFirstChange) {
  struct Case {
    const char* name;
    std::function<void()> act;
    std::chrono::milliseconds after;
    bool expected;
  };
  const Case cases[] = {
      {"into the set", [] { CSM::transition(S::disconnected, "windows_native_stopped"); }, 1s, true},
      {"elsewhere", [] { CSM::forceTransition(S::connected, "reconcile_check_vpn"); }, 0ms, false},
      {"no change", [] {}, 3s, false},
  };
  for (const auto& c : cases) {
    CSM::forceTransition(S::connected, "setup");
    CSM::transition(S::disconnecting, "stop_proxy");
    auto first = startWait({S::disconnected});
    auto second = startWait({S::disconnected});
    clock.advance(io, c.after - std::min(c.after, 1ms));
    if (c.after > 0ms) {
      EXPECT_FALSE(first->has_value()) << c.name;
    }
    c.act();
    clock.advance(io, std::min(c.after, 1ms));
    ASSERT_TRUE(first->has_value()) << c.name;
    EXPECT_EQ(**first, c.expected) << c.name;
    EXPECT_EQ(*second, *first) << c.name;
  }
  // Already in the set: at once.
  EXPECT_EQ(*startWait({S::disconnecting, S::connected}), true);
}

TEST_F(StateMachineTest, AnOutageShowsAfterFifteenSecondsOfFailure) {
  CSM::observeTraffic(false);  // disconnected: ignored
  EXPECT_FALSE(CSM::outageObserving());

  CSM::transition(S::connecting, "start_proxy");
  CSM::transition(S::connected, "port_ready");
  ui->clear();
  CSM::observeTraffic(false);
  clock.advance(io, 10s);
  CSM::observeTraffic(false);  // the running timer is not re-armed
  CSM::observeTraffic(std::nullopt);
  clock.advance(io, 4s);
  CSM::observeTraffic(true);  // before 15 s: cancelled, no repaint
  EXPECT_FALSE(CSM::outageObserving());
  clock.advance(io, 20s);
  EXPECT_FALSE(CSM::outageShown());
  EXPECT_EQ(ui->trayUpdates, 0);

  CSM::observeTraffic(false);
  clock.advance(io, 10s);
  CSM::observeTraffic(false);
  clock.advance(io, 5s);
  EXPECT_TRUE(CSM::outageShown());
  EXPECT_EQ(ui->switching, (std::vector<bool>{false}));
  EXPECT_EQ(ui->nodeUpdates, 1);
  EXPECT_EQ(ui->trayUpdates, 1);
  CSM::observeTraffic(true);
  EXPECT_FALSE(CSM::outageShown());
  EXPECT_EQ(ui->trayUpdates, 2);

  // A silent reload keeps the observation; a stop clears it.
  CSM::observeTraffic(false);
  CSM::transition(S::backgroundReload, "reload_proxy:node_drift");
  EXPECT_TRUE(CSM::outageObserving());
  CSM::transition(S::disconnected, "windows_native_stopped");
  EXPECT_FALSE(CSM::outageObserving());
  clock.advance(io, 30s);
  EXPECT_FALSE(CSM::outageShown());
}

TEST_F(StateMachineTest, TheScreensFollowTheConnectedLookAndTheSwitchingFlag) {
  CSM::transition(S::connecting, "start_proxy");
  CSM::transition(S::connected, "port_ready");
  EXPECT_EQ(ui->switching, (std::vector<bool>{true, false}));
  ui->clear();

  // Connected-ness changes: sent even though switching stays false.
  CSM::transition(S::backgroundReload, "reload_proxy:node_drift");
  EXPECT_EQ(ui->switching, (std::vector<bool>{false}));
  EXPECT_EQ(CSM::displayState(), S::connected);
  EXPECT_TRUE(CSM::showConnected() && CSM::silent() && CSM::isReloading() && !CSM::showSwitching());
  CSM::transition(S::reconnecting, "user_takeover");
  CSM::transition(S::connecting, "restart_proxy_from_disconnected");
  // reconnecting -> connecting: the flag is already true, only node list and tray.
  EXPECT_EQ(ui->switching, (std::vector<bool>{false, true}));
  EXPECT_EQ(ui->nodeUpdates, 3);
  EXPECT_EQ(ui->trayUpdates, 3);

  // A silent reload that fails ends the connected look: the button hears of it.
  CSM::transition(S::connected, "port_ready");
  CSM::transition(S::backgroundReload, "self_heal_core_unresponsive");
  ui->clear();
  CSM::forceTransition(S::disconnected, "windows_start_failed");
  EXPECT_EQ(ui->switching, (std::vector<bool>{false}));

  // Without the scaffold only the tray hears of it.
  CSM::transition(S::connecting, "start_proxy");
  ui->clear();
  ui->mounted = false;
  CSM::transition(S::disconnected, "connect_native_failed");
  EXPECT_TRUE(ui->switching.empty());
  EXPECT_EQ(ui->nodeUpdates, 0);
  EXPECT_EQ(ui->trayUpdates, 1);
}

TEST_F(StateMachineTest, AFailingScaffoldIsLoggedAndTheTrayStillUpdates) {
  struct Throwing final : ConnectionUiSink {
    int tray = 0;
    bool scaffoldMounted() override { return true; }
    void switchingProxy(bool) override { throw std::runtime_error("scaffold gone"); }
    void updateNodeMainUi() override {}
    void updateTrayMenu() override { ++tray; }
  };
  auto throwing = std::make_shared<Throwing>();
  CSM::install({io.get_executor(), throwing, [](const Json&) {}});
  EXPECT_TRUE(CSM::transition(S::connecting, "start_proxy"));
  EXPECT_TRUE(log.contains("_notifyUI error: scaffold gone"));
  EXPECT_EQ(throwing->tray, 1);
}

TEST_F(StateMachineTest, TheRouteNodeLivesOnlyThroughSilentReloads) {
  core::RuleStorage::bind([]() -> core::StorageInterface* { return nullptr; },
                          []() -> const Json& { return appdata::AppData::nodeGroupList; });
  appdata::AppData::nodeGroupList = Json::parse(R"([{"node_list":[{"node_id":7,"name":"JP 02"}]}])");
  CSM::routeChanged(true, 7);  // not connected: nothing
  EXPECT_EQ(CSM::transitionCounter(), 0u);

  CSM::transition(S::connecting, "start_proxy");
  CSM::transition(S::connected, "port_ready");
  EXPECT_EQ(reports, (std::vector<Json>{{{"node_id", 42}}}));
  EXPECT_EQ(CSM::activeNode().value()["name"], "HK 01");

  ui->clear();
  auto counter = CSM::transitionCounter();
  CSM::routeChanged(false);
  EXPECT_EQ(CSM::transitionCounter(), counter + 1);
  EXPECT_EQ(ui->trayUpdates, 0);
  CSM::routeChanged(true, 7);
  EXPECT_EQ(CSM::transitionCounter(), counter + 2);
  EXPECT_EQ(CSM::routeNodeId(), 7);
  EXPECT_EQ(CSM::activeNode().value()["name"], "JP 02");
  EXPECT_EQ(ui->switching, (std::vector<bool>{false}));
  EXPECT_EQ(reports.back(), (Json{{"node_id", 7}}));

  CSM::transition(S::backgroundReload, "self_heal_core_unresponsive");
  CSM::transition(S::connected, "reload_proxy_done");
  EXPECT_EQ(CSM::routeNodeId(), std::nullopt);
  EXPECT_EQ(reports.back(), (Json{{"node_id", 42}}));  // the route node went with the reload

  CSM::routeChanged(true, 9);  // a node gone from the list
  EXPECT_EQ(CSM::activeNode(), std::nullopt);
  CSM::transition(S::backgroundReload, "reload_proxy:node_drift");
  EXPECT_EQ(CSM::routeNodeId(), 9);
  CSM::transition(S::reconnecting, "user_takeover");
  EXPECT_EQ(CSM::routeNodeId(), std::nullopt);

  appdata::AppData::localData["selectedNode"] = "not a map";
  EXPECT_EQ(CSM::activeNode(), std::nullopt);
}

// The report itself, through the API request entry to the stand-in service.
class OnConnectReportTest : public api::test_support::StandinApiTest {
 protected:
  void TearDown() override {
    CSM::resetForTests();
    StandinApiTest::TearDown();
  }
};

TEST_F(OnConnectReportTest, TheServiceLearnsWhichNodeConnected) {
  CSM::resetForTests();
  CSM::install({io_.get_executor(), nullptr, nullptr});
  appdata::AppData::localData = Json{{"selectedNode", {{"node_id", "42"}}}};
  ASSERT_TRUE(CSM::transition(S::connecting, "start_proxy"));
  ASSERT_TRUE(CSM::transition(S::connected, "port_ready"));
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  io_.restart();
  while (service_->countReceived("/user/node/on-connect") == 0 && std::chrono::steady_clock::now() < deadline) {
    io_.run_for(20ms);
  }
  ASSERT_EQ(service_->countReceived("/user/node/on-connect"), 1u);
  for (const auto& request : service_->received()) {
    if (request.path == "/user/node/on-connect") {
      EXPECT_EQ(request.params, (Json{{"node_id", 42}}));
    }
  }
}

}  // namespace
}  // namespace zvk::proxy
