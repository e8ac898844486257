#include "shell/account_checker.h"

#include <gtest/gtest.h>

#include "api/api.h"
#include "core/async/clock.h"
#include "core/log/log_capture.h"
#include "proxy/connection_state_machine.h"
#include "shell/global.h"
#include "shell/testing/recording_scaffold.h"
#include "shell/tools.h"

namespace zvk::shell {
namespace {

using namespace std::chrono_literals;
using proxy::ConnectionStateMachine;
using State = proxy::ProxyConnectionState;

class CheckerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The checks read process-wide state, so it is reset first and filled afterwards. The token
    // and apiSuccess are two of the three things reliable data needs; the third, the user, is left
    // to each test.
    Global::resetDataForTests();
    ConnectionStateMachine::resetForTests();
    Global::localData = Global::defaultLocalData();
    api::Api::setUserToken("token");
    api::Api::apiSuccess = true;
    previousSink = Tools::setToastSink([this](const ToastRequest& toast) { toasts.push_back(toast.text); });
    Checker::stopProxy = [this]() -> Task<bool> {
      // Counted at the start, so a stop still held open by stopMayEnd already shows in stops.
      ++stops;
      // The stop ends when the test says so.
      while (!stopMayEnd) co_await core::Clock::current().sleep(10ms);
      ConnectionStateMachine::forceTransition(State::disconnected, "test_stop");
      co_return true;
    };
    Checker::renewAccount = [this]() -> Task<bool> {
      ++renewals;
      co_return true;
    };
    scaffold = std::make_shared<testing::RecordingScaffold>(io.get_executor());
  }
  void TearDown() override {
    // The sink and both hooks capture this fixture and are held outside it, so they must be
    // replaced before it is destroyed.
    Tools::setToastSink(previousSink);
    Checker::stopProxy = nullptr;
    Checker::renewAccount = nullptr;
    Global::resetDataForTests();
    Global::localData = Json::object();
    ConnectionStateMachine::resetForTests();
    api::Api::setUserToken("");
    api::Api::apiSuccess = false;
  }
  void user(Json fields) { Global::localData["user"] = std::move(fields); }
  void connected() { ConnectionStateMachine::forceTransition(State::connected, "test"); }
  // Runs the work that is ready without moving the time, so a pending sleep stays pending.
  void settle() { clock.advance(io, 0ms); }

  // Declaration order matters: members are destroyed in reverse, so the scaffold reference goes
  // before io, whose executor it was given, and scoped goes before the clock it refers to.
  asio::io_context io;
  core::VirtualClock clock;
  core::ScopedClock scoped{clock};
  core::LogCapture log;
  Tools::ToastSink previousSink;
  std::vector<std::string> toasts;
  int stops = 0;
  bool stopMayEnd = true;
  int renewals = 0;
  std::shared_ptr<testing::RecordingScaffold> scaffold;
};

TEST_F(CheckerTest, VipTimeAndTrafficChecks) {
  struct Case {
    const char* name;
    Json user;
    bool connected;
    double rate;
    std::string token;
    bool vip;
    bool flow;
    std::vector<std::string> toasts;
  };
  // Used equals total at 100, the last value that passes; overUsed goes one above it, to 101.
  // noTime keeps the traffic at 100 of 100, so only the time check can fail there.
  const Json ok = Json{{"user_id", 5}, {"vip_time_seconds", 100}, {"flow_cycle_used", 100}, {"flow_cycle_total", 100}};
  Json noTime = ok;
  noTime["vip_time_seconds"] = 0;
  Json overUsed = ok;
  overUsed["flow_cycle_used"] = 101;
  Json nothingAtAll = Json::object();
  const Case cases[] = {
      {"used equals total passes", ok, true, 1.5, "token", true, true, {}},
      {"traffic used up on a counting node", overUsed, true, 1.5, "token", true, false, {"倍率流量已耗尽，将断开连接"}},
      {"traffic used up on a free node", overUsed, true, 0, "token", true, false, {}},
      {"traffic used up while disconnected", overUsed, false, 1.5, "token", true, false, {}},
      {"vip time over while disconnected", noTime, false, 1, "token", false, true, {}},
      {"vip time over while connected", noTime, true, 1, "token", false, true, {"VIP时长已用完，将断开连接"}},
      {"vip time over without a token", noTime, true, 1, "", true, true, {}},
      {"no user at all", nothingAtAll, true, 1, "token", true, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A stop in the case before leaves the machine disconnected, and a case without a connection
    // must not inherit one.
    ConnectionStateMachine::resetForTests();
    if (c.connected) connected();
    user(c.user);
    Global::localData["selectedNode"] = Json{{"node_id", 1}, {"flow_calc_rate", c.rate}};
    api::Api::setUserToken(c.token);
    toasts.clear();
    stops = 0;
    EXPECT_EQ(Checker::checkVipTime(scaffold), c.vip);
    EXPECT_EQ(Checker::checkCycleFlow(scaffold), c.flow);
    settle();
    EXPECT_EQ(toasts, c.toasts);
    // The toast and the stop go together: a failed check while disconnected, or for traffic on a
    // node with rate 0, answers false but gives neither.
    EXPECT_EQ(stops, static_cast<int>(c.toasts.size()));
  }
  // Both lines come from the case with an empty token: the time is 0, yet the check answers true
  // because the data cannot be relied on.
  EXPECT_TRUE(log.contains("_isUserDataReliable=false: userId=true, token=false, apiSuccess=true", "/common/Checker"));
  EXPECT_TRUE(log.contains("checkVipTime: 用户数据不可靠，跳过断开操作", "/common/Checker"));
}

TEST_F(CheckerTest, AFailedBooleanCheckRedrawsTheNodeList) {
  connected();
  user(Json{{"user_id", 5}, {"vip_time_seconds", 0}});
  Checker::checkAll(scaffold);
  // Exactly one redraw is expected from the whole run of checks, recorded before any started work
  // has run.
  EXPECT_EQ(scaffold->nodeReloads, std::vector<bool>{false});
  // Lets the stop started by checkAll finish here; otherwise it could run later and disturb the
  // state set up below.
  settle();
  // During a transition nothing is stopped, and the answer is still false.
  ConnectionStateMachine::resetForTests();
  connected();
  ConnectionStateMachine::transition(State::disconnecting, "test");
  stops = 0;
  // Used 2 of 1 fails the traffic check, so only the transition under way can keep the stop from
  // starting.
  user(Json{{"user_id", 5}, {"vip_time_seconds", 1}, {"flow_cycle_used", 2}, {"flow_cycle_total", 1}});
  EXPECT_FALSE(Checker::checkCycleFlow(scaffold));
  settle();
  EXPECT_EQ(stops, 0);
}

TEST_F(CheckerTest, ExitTwiceEndsTheApplicationOnce310msAfterTheStop) {
  Global::lastAnswerCode = Checker::kAccountAbnormalCode;
  Global::imageTextData = Json{{"account_is_abnormal_text", "异常"}};
  connected();
  // Holds the stop open so that the exit is pressed while it is still running.
  stopMayEnd = false;
  Checker::checkAccountStatus(scaffold);
  // The dialog is there as soon as the call returns; the stop is counted only after the work has
  // been run.
  ASSERT_TRUE(scaffold->dialog);
  EXPECT_EQ(scaffold->dialog->continueLabel, "继续使用");
  EXPECT_EQ(scaffold->dialog->exitLabel, "退出");
  EXPECT_EQ(scaffold->dialog->bodyFontSize, 12);
  settle();
  EXPECT_EQ(stops, 1);  // the stop starts with the dialog

  scaffold->dialog->onExit();
  scaffold->dialog->onExit();
  scaffold->dialog->onContinue();  // an exit is under way: nothing
  // A full second is longer than the exit delay, so this shows that the delay does not count from
  // the press.
  clock.advance(io, 1s);
  EXPECT_EQ(scaffold->windowsDestroyed, 0);
  stopMayEnd = true;
  clock.advance(io, 10ms);  // the stop ends
  clock.advance(io, 309ms);
  EXPECT_EQ(scaffold->windowsDestroyed, 0);
  clock.advance(io, 1ms);
  EXPECT_EQ(scaffold->windowsDestroyed, 1);
  clock.advance(io, 1s);
  EXPECT_EQ(scaffold->windowsDestroyed, 1);
  EXPECT_EQ(stops, 1);  // disconnected by then: no second stop
  // Continue was pressed after the exit, so it must neither renew the account nor close the
  // dialog.
  EXPECT_EQ(renewals, 0);
  EXPECT_EQ(scaffold->dialogsClosed, 0);
}

TEST_F(CheckerTest, ContinueRenewsTheAccountUnlessTheDataWasRefreshed) {
  for (const bool refreshed : {false, true}) {
    SCOPED_TRACE(refreshed ? "refreshed" : "still abnormal");
    // A new scaffold has no dialog open and its counters at zero, so each turn can show the notice
    // again.
    scaffold = std::make_shared<testing::RecordingScaffold>(io.get_executor());
    // Emptied so that the last expectation of the turn can tell whether Continue stored this
    // scaffold, which is expected only on the way to a renewal.
    Global::scaffoldContext.reset();
    renewals = 0;
    toasts.clear();
    Global::lastAnswerCode = Checker::kAccountAbnormalCode;
    Checker::checkAccountStatus(scaffold);
    ASSERT_TRUE(scaffold->dialog);
    // The refresh arrives while the dialog is open, so Continue has to look at the data at the
    // time of the press, not at the opening.
    if (refreshed) {
      Global::lastAnswerCode = 0;
      user(Json{{"user_id", 5}});
    }
    scaffold->dialog->onContinue();
    settle();
    EXPECT_EQ(scaffold->dialogsClosed, 1);
    EXPECT_EQ(renewals, refreshed ? 0 : 1);
    EXPECT_EQ(toasts, refreshed ? std::vector<std::string>{} : std::vector<std::string>{"正在生成全新账号.."});
    EXPECT_EQ(Global::scaffoldContext.lock() == scaffold, !refreshed);
  }
  // A code other than 30012 shows nothing.
  scaffold = std::make_shared<testing::RecordingScaffold>(io.get_executor());
  Global::lastAnswerCode = 30018;
  Checker::checkAccountStatus(scaffold);
  EXPECT_EQ(scaffold->dialogsShown, 0);
}

}  // namespace
}  // namespace zvk::shell
