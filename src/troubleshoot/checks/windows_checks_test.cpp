/*
 * Tests the list of checks and the fixes they offer over a fake platform with settable answers.
 * The WindowsChecks tests run one check at a time to its end, with dependency results written by
 * hand into the context, and compare its result or the names of the operations it asked for. The
 * Fixes tests take fixes straight from the fix maker, compare their settings, and apply them under
 * a changed and an unchanged repair revision to see whether a call reaches the platform.
 */
#include "troubleshoot/checks/windows_checks.h"

#include <gtest/gtest.h>

#include "troubleshoot/checks/testing/fake_check_platform.h"

namespace zvk::troubleshoot::checks::testing {
namespace {

using S = DiagStatus;

class WindowsChecks : public FakePlatformTest {
 protected:
  // The base fixture creates the platform before this member is initialised. The facts read the
  // fake's fields at each call, so a test can still set isConnected or tunOn after the list is
  // built.
  std::vector<WindowsCheck> checks = windowsChecks(platform, platform->facts());

  // Dependencies are not run first: a result that a check should see has to be put into the
  // context. An unknown id throws, so a mistyped one cannot pass unnoticed.
  DiagResult run(const std::string& id, DiagContextPtr context = contextOf()) {
    for (const auto& check : checks)
      if (check.id == id) return core::runToEnd(io, check.run(std::move(context)));
    throw std::logic_error("no check " + id);
  }
};

TEST_F(WindowsChecks, FifteenInOrderWithTitlesAndDependencies) {
  struct Entry {
    const char* id;
    const char* title;
    std::vector<std::string> dependencies;
  };
  const Entry expected[] = {
      {"W1", "电脑网络", {}},
      {"W2", "官方接口", {}},
      {"W3", "电脑时间", {"W2"}},
      {"W15", "加速程序启动错误", {}},
      {"W4", "加速程序文件", {}},
      {"W5", "电脑内部通信", {}},
      {"W6", "与加速程序通信", {"W15", "W4", "W5", "W7", "W8"}},
      {"W13", "加速程序控制接口", {"W4", "W5", "W6", "W8"}},
      {"W14", "节点切换结果", {"W13"}},
      {"W7", "加速程序使用的端口", {}},
      {"W8", "安全软件和其他加速软件", {}},
      {"W9", "Windows 代理设置", {}},
      {"W10", "TUN增强模式", {}},
      {"W11", "节点与目标网站", {"W1", "W2", "W4", "W5", "W8", "W14"}},
      {"W12", "外网访问", {}},
  };
  // This must stop the test on a mismatch, because a longer list of checks would make the loop
  // read past the end of `expected`.
  ASSERT_EQ(checks.size(), std::size(expected));
  for (std::size_t i = 0; i < checks.size(); ++i) {
    EXPECT_EQ(checks[i].id, expected[i].id);
    EXPECT_EQ(checks[i].title, expected[i].title);
    EXPECT_EQ(checks[i].dependencies, expected[i].dependencies) << checks[i].id;
    EXPECT_TRUE(checks[i].run) << checks[i].id;
  }
}

TEST_F(WindowsChecks, EachCheckAsksItsOperation) {
  // Both flags are needed, since W10 and W12 would otherwise return before asking anything. The
  // contexts are empty: W3 then finds no W2 result and asks nothing, while W6 and W11 do not take
  // missing results as a reason to stop.
  platform->tunOn = true;
  platform->isConnected = true;
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"W1", {"internet"}},     {"W2", {"backend"}},    {"W3", {}},           {"W15", {"startup"}}, {"W4", {"core"}},
      {"W5", {"loopback"}},     {"W6", {"corePorts"}},  {"W13", {"controller"}}, {"W14", {"selector"}},
      {"W7", {"ports"}},        {"W8", {"software"}},   {"W9", {"systemProxy"}}, {"W10", {"tun"}},
      {"W11", {"nodes"}},       {"W12", {"external"}},
  };
  for (const auto& [id, operations] : cases) {
    // The fake keeps adding names to `asked`, so it is emptied to leave just this check's
    // operations.
    platform->asked.clear();
    run(id);
    EXPECT_EQ(platform->asked, operations) << id;
  }
}

TEST_F(WindowsChecks, ChecksThatDecideWithoutThePlatform) {
  // TUN off: skipped even with a conflicting adapter.
  platform->tunAnswer = WindowsTunResult{.conflict = true, .driver = true, .failed = true};
  auto r = run("W10");
  EXPECT_EQ(r.status, S::skipped);
  EXPECT_EQ(r.conclusion, "未开启TUN增强模式。");

  // Not connected: nothing to probe.
  r = run("W12");
  EXPECT_EQ(r.conclusion, "连接加速后才能检查外网访问。");

  // `asked` is not cleared in this test, so the last expectation covers all four runs: W10, W12,
  // W11 after an abnormal W4, and W6 after an automatic cleanup.
  run("W11", contextOf({{"W4", resultOf(S::abnormal)}}));
  run("W6", contextOf({{"W15", resultOf(S::abnormal, Json{{"startup_issue", "sharingViolation"}, {"auto_cleaned", true}})}}));
  // The streamed part is evaluated only when the expectation fails, and then `asked` has a first
  // element; on success front() is not called on the empty vector.
  EXPECT_TRUE(platform->asked.empty()) << platform->asked.front();
}

TEST_F(WindowsChecks, ClockRecheckAsksTheServiceAgain) {
  // The offset of -301 is there from the start, so a skipped first run shows that the service was
  // not asked. The recheck has the same W2 result but asks again and judges -301 abnormal.
  platform->backendAnswer = {.alternate = false, .available = true, .offsetSeconds = -301};
  const auto unreachable = contextOf({{"W2", resultOf(S::abnormal, Json{{"reachable", false}})}});
  EXPECT_EQ(run("W3", unreachable).status, S::skipped);
  EXPECT_TRUE(platform->asked.empty());

  const auto r = run("W3", contextOf({{"W2", resultOf(S::abnormal, Json{{"reachable", false}})}}, /*isRecheck=*/true));
  EXPECT_EQ(platform->asked, std::vector<std::string>{"backend"});
  EXPECT_EQ(r.status, S::abnormal);
  EXPECT_EQ(r.evidence, (Json{{"clock_offset_s", -301}}));
}

TEST_F(WindowsChecks, StartupFactsComeFromThePlatform) {
  // Right after a reconnect, with nothing to attribute.
  platform->isConnected = true;
  // afterReconnect comes from the context and the connection state from the fake, so changing
  // isConnected alone takes the same context from restarted to skipped.
  EXPECT_EQ(run("W15", contextOf({}, true, true)).conclusion, "加速程序已重新启动。");
  platform->isConnected = false;
  EXPECT_EQ(run("W15", contextOf({}, true, true)).status, S::skipped);

  WindowsStartupResult cancelled{};
  cancelled.issue = diag::WindowsStartupIssue::elevationCancelled;
  cancelled.errorCode = 1223;
  // Both runs below get this same answer; only tunOn changes between them, and with it the offer
  // of a fix.
  platform->startupAnswer = cancelled;
  EXPECT_FALSE(run("W15").fix);  // TUN is off: leaving it fixes nothing
  platform->tunOn = true;
  EXPECT_EQ(run("W15").fix->action, "smartMode");
}

TEST_F(WindowsChecks, ExternalAccessWhileTheConnectionEnds) {
  platform->isConnected = true;
  platform->externalAnswer = {.exitIp = true, .latencyMs = 183};
  EXPECT_EQ(run("W12").conclusion, "外网可以访问（约 183 毫秒）。");
  // The fake changes the state inside the probe, so the check passes its first look at the
  // connection and fails the second. The probe still answers with 183 ms, but the evidence has to
  // stay empty.
  platform->connectedAfterExternal = false;
  const auto r = run("W12");
  EXPECT_EQ(r.status, S::skipped);
  EXPECT_EQ(r.conclusion, "检测期间连接已结束，请连接后再试。");
  EXPECT_EQ(r.evidence, Json::object());
}

TEST_F(WindowsChecks, AnUnreadableSoftwareListFailsTheCheck) {
  // Without a list the fake throws. The error has to pass through the check and out of the loop;
  // an empty list in its place would read as no software found.
  platform->softwareAnswer.reset();
  EXPECT_THROW(run("W8"), std::logic_error);
}

TEST_F(WindowsChecks, AfterAReconnectTheSelectorBlamesTheProgram) {
  // Both runs see this mismatch. With a reconnect behind it, it counts as a problem of the program
  // and gets no fix; without one, a restart is offered.
  platform->selectorAnswer = {.isolatedMatches = false, .liveMatches = std::nullopt, .state = WindowsSelectorState::mismatch};
  auto r = run("W14", contextOf({{"W13", resultOf(S::normal)}}, true, /*afterReconnect=*/true));
  EXPECT_EQ(r.evidence.value("program_problem", false), true);
  EXPECT_FALSE(r.fix);
  r = run("W14", contextOf({{"W13", resultOf(S::normal)}}));
  EXPECT_EQ(r.fix->action, "restart");
}

// Another selected node: what a data refresh or the user's pick does between offer and apply.
RepairRevision changedRevision(RepairRevision revision) {
  // The parameter is a copy, so the caller's revision stays as it was. One changed field has to be
  // enough to hold back a bound fix.
  revision.nodeId += 1;
  return revision;
}

using Fixes = FakePlatformTest;

TEST_F(Fixes, EachFixCarriesItsSettings) {
  struct Case {
    std::shared_ptr<const DiagFix> fix;
    const char* action;
    const char* title;
    bool confirmation, interrupts, reconnect, reconnectOnUndo, recheckAfterReconnect;
    std::vector<std::string> related;
  };
  // The five flags follow the order of the struct: confirmation, interrupts, reconnect,
  // reconnectOnUndo, recheckAfterReconnect. So proxy has a confirmation and a reconnect but no
  // reconnect on undo. As all five are bool, swapped columns would still compile.
  const Case cases[] = {
      {fixes.time(), "time", "打开日期和时间设置", false, false, false, false, false, {}},
      {fixes.reinstall(), "reinstall", "一键重新安装", false, false, false, false, false, {}},
      {fixes.resetNetwork(), "winsock", "一键修复电脑网络组件", true, true, false, false, false, {}},
      {fixes.port(), "port", "一键换端口", false, true, true, true, true, {}},
      {fixes.proxy(), "proxy", "一键修复 Windows 代理", true, false, true, false, false, {}},
      {fixes.smartMode(false), "smartMode", "一键切回智能代理", false, true, true, true, false, {}},
      {fixes.reconnect(), "reconnect", "一键重连", false, false, true, true, true, {"W6", "W12"}},
      {fixes.residualCore(3), "residualCore", "一键结束残留进程", true, true, true, true, false, {}},
      {fixes.restart(), "restart", "一键重启加速", false, true, true, true, true, {}},
      {fixes.node(9), "node", "一键换节点", false, true, true, true, true, {"W12"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.fix->action, c.action);
    EXPECT_EQ(c.fix->title, c.title);
    // Only the presence of a confirmation is compared here; the wording is checked for proxy after
    // the loop.
    EXPECT_EQ(c.fix->confirmation.has_value(), c.confirmation) << c.action;
    EXPECT_EQ(c.fix->interrupts, c.interrupts) << c.action;
    EXPECT_EQ(c.fix->reconnect, c.reconnect) << c.action;
    EXPECT_EQ(c.fix->reconnectOnUndo, c.reconnectOnUndo) << c.action;
    EXPECT_EQ(c.fix->recheckAfterReconnect, c.recheckAfterReconnect) << c.action;
    EXPECT_EQ(c.fix->relatedRechecks, c.related) << c.action;
  }
  EXPECT_EQ(fixes.proxy()->confirmation, "会更改当前 Windows 用户的代理设置。需要时可以在本页撤销。");
}

TEST_F(Fixes, BoundFixesActOnlyOnTheSessionTheyWereOfferedIn) {
  struct Case {
    std::shared_ptr<const DiagFix> fix;
    bool bound;
  };
  // The fixes in the table are made while the platform still holds this revision, so it is the one
  // the bound fixes belong to.
  const RepairRevision offeredIn = platform->revision;
  // smartMode is listed twice because its argument decides the binding: false gives a fix that
  // works under any revision, true one that is bound.
  const Case cases[] = {
      {fixes.time(), false},       {fixes.reinstall(), true},   {fixes.resetNetwork(), true},
      {fixes.port(), false},       {fixes.proxy(), false},      {fixes.smartMode(false), false},
      {fixes.smartMode(true), true}, {fixes.reconnect(), true}, {fixes.residualCore(3), true},
      {fixes.restart(), true},     {fixes.node(9), true},
  };
  platform->fixAnswer = DiagChange{.message = "done", .ok = true};
  platform->revision = changedRevision(offeredIn);
  for (const auto& c : cases) {
    platform->fixCalls.clear();
    const auto change = core::runToEnd(io, c.fix->apply());
    // A bound fix that holds back gives no change at all, which differs from a change whose `ok`
    // is false, and it makes no platform call.
    EXPECT_EQ(change.has_value(), !c.bound) << c.fix->action;
    EXPECT_EQ(platform->fixCalls.size(), c.bound ? 0u : 1u) << c.fix->action;
  }
  // Unchanged: every fix reaches the platform and yields its change.
  platform->revision = offeredIn;
  for (const auto& c : cases) {
    const auto change = core::runToEnd(io, c.fix->apply());
    ASSERT_TRUE(change) << c.fix->action;
    EXPECT_EQ(change->message, "done");
    // applied() runs the fix once more and throws unless exactly one call was made. Turning that
    // call's enum value back into a name ties it to the action string.
    EXPECT_EQ(fixName(applied(c.fix).fix), c.fix->action);
  }
}

}  // namespace
}  // namespace zvk::troubleshoot::checks::testing
