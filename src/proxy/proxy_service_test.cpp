// The connect road, stop, reload and node switch against the in-process runner
// fake, whose startVPN runs the stand-in core in-process, with Debian's trojan
// server as the nodes.
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <gtest/gtest.h>

#include "appdata/app_data.h"
#include "proxy/testing/proxy_road_fixture.h"
#include "proxy/windows_client_log.h"

namespace zvk::proxy {
namespace {

using namespace testing;
using namespace std::chrono_literals;

class ProxyServiceTest : public ProxyRoadTest {};

TEST_F(ProxyServiceTest, ConnectsThroughTheSelectedNodeAndSwitchesThroughTheSelector) {
  EXPECT_EQ(run(ProxyService::startProxy()), true);
  EXPECT_EQ(ConnectionStateMachine::current(), State::connected);
  EXPECT_TRUE(logs_.contains("(reason=port_ready)")) << "connected by the local port";
  ASSERT_EQ(startRequests.size(), 1u);
  EXPECT_EQ(startRequests[0]["enableTun"], false);
  EXPECT_EQ(startRequests[0]["localPort"], mixedPort());
  // Without a custom resolver the domestic one is the built-in address, never empty.
  EXPECT_EQ((*ProxyService::runningConfig())["dns"]["servers"][0]["server"], "223.5.5.5");
  EXPECT_EQ(seams_.selfHealStarts, 1);

#ifndef _WIN32
  // The configuration holds node passwords: owner-only (wine keeps no file descriptors to check).
  struct stat info {};
  ASSERT_EQ(::stat(ProxyService::configPath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600);
#endif

  EXPECT_NE(fetch().find("\r\n\r\n127.0.0.1"), std::string::npos) << "a web server through the mixed port";
  EXPECT_EQ(probeThroughSelector(), 200);
  EXPECT_TRUE(hk_.carried(destination())) << hk_.log();
  EXPECT_FALSE(jp_.carried(destination()));

  // The controller answers only with the session's secret.
  const auto secret = ProxyService::controllerSecretFor(controllerPort());
  ASSERT_TRUE(secret);
  EXPECT_EQ(secret->size(), 64u);
  EXPECT_EQ(controllerStatus(controllerPort(), "/version", std::nullopt), 401);
  EXPECT_EQ(controllerStatus(controllerPort(), "/version", std::string(64, '0')), 401);
  EXPECT_EQ(controllerStatus(controllerPort(), "/version", secret), 200);

  // Another node while connected: the running core's selector, no restart.
  appdata::AppData::localData["selectedNode"] = jp_.nodeRecord(12, "JP 02");
  EXPECT_TRUE(run(ProxyService::switchNodeViaSelector()));
  EXPECT_EQ(ConnectionStateMachine::current(), State::connected);
  EXPECT_TRUE(logs_.contains("(reason=selector_switch_done)"));
  EXPECT_EQ(startRequests.size(), 1u);
  EXPECT_EQ(probeThroughSelector(), 200);
  EXPECT_TRUE(jp_.carried(destination())) << jp_.log();

  // A node the running configuration does not hold falls back to the reload.
  appdata::AppData::localData["selectedNode"] = hk_.nodeRecord(99, "Elsewhere");
  EXPECT_FALSE(run(ProxyService::switchNodeViaSelector()));

  EXPECT_TRUE(run(ProxyService::stopProxy(true)));
  EXPECT_EQ(ConnectionStateMachine::current(), State::disconnected);
  EXPECT_FALSE(core_) << "no core runs after a stop";
  EXPECT_FALSE(ProxyService::controllerSecretFor(controllerPort()));
}

TEST_F(ProxyServiceTest, ReloadsSilentlyRestartsAndChangesTheMode) {
  ASSERT_EQ(run(ProxyService::startProxy()), true);
  EXPECT_EQ(run(ProxyService::reloadProxy(ProxyReloadSource::configSync)), true);
  EXPECT_TRUE(logs_.contains("(reason=reload_proxy:config_sync)"));
  EXPECT_TRUE(logs_.contains("connected -> ProxyConnectionState.backgroundReload") ||
              logs_.contains("-> ProxyConnectionState.backgroundReload"));
  ASSERT_EQ(channels_.callsOf("reloadProxy").size(), 1u);
  const auto reload = channels_.callsOf("reloadProxy")[0].argument;
  EXPECT_EQ(reload["reloadSource"], "config_sync");
  EXPECT_EQ(reload["silent"], true);
  EXPECT_EQ(ConnectionStateMachine::current(), State::connected);

  run(ProxyService::restartProxy());
  EXPECT_EQ(ConnectionStateMachine::current(), State::connected);
  EXPECT_EQ(channels_.callsOf("stopVPN").size(), 1u);
  EXPECT_EQ(channels_.callsOf("startVPN").size(), 2u);
  EXPECT_EQ(probeThroughSelector(), 200);

  appdata::AppData::localData["selectedProxyMode"] = 1;
  EXPECT_EQ(run(ProxyService::setProxyMode(1)), 1);
  ASSERT_EQ(channels_.callsOf("reloadProxy").size(), 2u);
  EXPECT_EQ(channels_.callsOf("reloadProxy")[1].argument["proxyMode"], 1);
  EXPECT_EQ(channels_.callsOf("reloadProxy")[1].argument["reloadSource"], "other");
  EXPECT_EQ(ConnectionStateMachine::current(), State::connected);

  // A silent reload while disconnected does not start; an ordinary one does.
  ASSERT_TRUE(run(ProxyService::stopProxy(true)));
  EXPECT_EQ(run(ProxyService::reloadProxy(ProxyReloadSource::configSync)), false);
  ProxyService::clearManualDisconnectRequested("user_manual_connect");
  EXPECT_EQ(run(ProxyService::reloadProxy(ProxyReloadSource::other)), true);
  EXPECT_EQ(ConnectionStateMachine::current(), State::connected);
}

TEST_F(ProxyServiceTest, AMixedPortThatNeverOpensFailsTheStart) {
  useVirtualTime();
  startsCore = false;  // the runner says ready, nothing listens
  EXPECT_EQ(run(ProxyService::startProxy()), false);
  EXPECT_EQ(ConnectionStateMachine::current(), State::disconnected);
  EXPECT_EQ(ProxyService::failureDetail(), "proxy_port_timeout");
  EXPECT_TRUE(logs_.contains("(FORCED, reason=proxy_port_timeout)"));
  EXPECT_EQ(channels_.callsOf("stopVPN").size(), 1u) << "the start is stopped";
  ASSERT_FALSE(seams_.hints.empty());
  EXPECT_EQ(seams_.hints.back(), "连接超时，客户端未能连上这台电脑的加速端口。请打开连接排障。");
  EXPECT_EQ(ProxyService::consecutiveFailures(), 1);
  EXPECT_TRUE(ProxyService::forcedTrace());

  // The next start runs the core at trace level.
  EXPECT_EQ(run(ProxyService::startProxy()), false);
  ASSERT_EQ(channels_.callsOf("setLogEnabled").size(), 2u) << "the user's level, then trace";
  EXPECT_EQ(channels_.callsOf("setLogEnabled")[1].argument["level"], "trace");
  EXPECT_EQ(ProxyService::consecutiveFailures(), 2);
}

TEST_F(ProxyServiceTest, ACoreThatClosesRightAfterAReadyStartIsSaidSoWithoutWaitingOutThePort) {
  useVirtualTime();
  startsCore = false;  // the runner says ready, and its core is already gone
  channels_.reply(kProxyServiceChannel, "checkVpnIsOpen", false);
  const auto began = core::Clock::current().now();
  EXPECT_EQ(run(ProxyService::startProxy()), false);
  EXPECT_LT(core::Clock::current().now() - began, 2s) << "the port's 10 s limit was waited out";
  EXPECT_EQ(ConnectionStateMachine::current(), State::disconnected);
  EXPECT_EQ(ProxyService::failureDetail(), "core_exited_after_start");
  EXPECT_EQ(channels_.callsOf("stopVPN").size(), 1u);
  ASSERT_EQ(seams_.hints.size(), 1u);
  EXPECT_EQ(seams_.hints[0], "加速核心启动后随即退出，连接没有建立。请重新连接；仍不行请打开连接排障。");
}

TEST_F(ProxyServiceTest, APortConflictIsRePickedWithinTheSamePressThreeTimesThenSaysWhy) {
  // Taken ports, one press: four starts on four pairs of ports, busy throughout, then the toast.
  useVirtualTime();
  channels_.reply(kProxyServiceChannel, "startVPN", {{"state", "failed"}, {"reason", "port_conflict"}});
  EXPECT_EQ(run(ProxyService::startProxy()), false);
  const auto starts = channels_.callsOf("startVPN");
  ASSERT_EQ(starts.size(), 4u);
  std::set<int> mixedPorts;
  for (const auto& start : starts) mixedPorts.insert(start.argument["localPort"].get<int>());
  EXPECT_EQ(mixedPorts.size(), 4u) << "every conflict re-picked the ports";
  EXPECT_TRUE(logs_.contains("强制随机重选端口 (第3次)"));
  std::vector<std::string> states;
  for (const auto& line : logs_.lines())
    if (line.message.starts_with("state: ")) states.push_back(line.message.substr(0, line.message.find(" (")));
  EXPECT_EQ(states, (std::vector<std::string>{"state: ProxyConnectionState.disconnected -> ProxyConnectionState.connecting",
                                              "state: ProxyConnectionState.connecting -> ProxyConnectionState.disconnected"}))
      << "the press stayed busy between the re-picks";
  EXPECT_EQ(ConnectionStateMachine::current(), State::disconnected);
  ASSERT_EQ(toasts_.size(), 1u);
  EXPECT_EQ(toasts_[0], "多次连接失败，请检查是否有其他程序占用端口，或尝试重启应用");
}

TEST_F(ProxyServiceTest, APortTakenAtTheFirstStartConnectsOnNewPortsWithinTheSamePress) {
  int refusals = 1;
  channels_.respond(kProxyServiceChannel, "startVPN", [&](const Json& request) -> Json {
    if (refusals-- > 0) return {{"state", "failed"}, {"reason", "port_conflict"}};
    return startCore(request);
  });
  EXPECT_EQ(run(ProxyService::startProxy()), true);
  const auto starts = channels_.callsOf("startVPN");
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_NE(starts[0].argument["localPort"], starts[1].argument["localPort"]);
  EXPECT_EQ(ConnectionStateMachine::current(), State::connected);
  EXPECT_NE(fetch().find("\r\n\r\n127.0.0.1"), std::string::npos);
  EXPECT_TRUE(toasts_.empty());
}

TEST_F(ProxyServiceTest, AStartSlowerThanItsTimeOutIsANativeTimeout) {
  useVirtualTime();
  runner::MethodFault hang;
  hang.hang = true;
  channels_.fault(kProxyServiceChannel, "startVPN", hang);
  EXPECT_EQ(run(ProxyService::startProxy()), false);
  ASSERT_TRUE(ProxyService::lastStartResult());
  EXPECT_EQ(ProxyService::lastStartResult()->reason, "native_timeout");
  EXPECT_EQ(ProxyService::lastStartResult()->detail, "core_process_alive=1");
  EXPECT_EQ(ProxyService::lastStartResult()->failureCategory(), "native_timeout");
  EXPECT_EQ(processes_.asked, std::vector<std::string>{"zevkarosox64.exe"});
  EXPECT_EQ(channels_.callsOf("startVPN")[0].timeout, 20s);
  EXPECT_EQ(channels_.callsOf("stopVPN").size(), 1u) << "a core the runner starts late has no owner";
  EXPECT_EQ(ConnectionStateMachine::current(), State::disconnected);
}

TEST_F(ProxyServiceTest, AStopDuringASlowStartLeavesNoCoreRunning) {
  // The runner answers only when the test opens the gate; the core starts then.
  asio::steady_timer gate(io_, asio::steady_timer::time_point::max());
  channels_.respondAsync(kProxyServiceChannel, "startVPN", [&](const Json& request) -> Task<runner::CallResult> {
    co_await gate.async_wait(useTask);
    co_return runner::CallResult::reply(startCore(request));
  });
  std::optional<bool> result;
  bool done = false, stopped = false;
  asio::co_spawn(io_, ProxyService::startProxy(), [&](std::exception_ptr, std::optional<bool> r) {
    result = r;
    done = true;
  });
  ASSERT_TRUE(runUntil([&] { return !channels_.callsOf("startVPN").empty(); }));
  EXPECT_EQ(ConnectionStateMachine::current(), State::connecting);
  asio::co_spawn(io_, ProxyService::stopProxy(true), [&](std::exception_ptr, bool) { stopped = true; });
  ASSERT_TRUE(runUntil([&] { return stopped; }));
  EXPECT_EQ(ConnectionStateMachine::current(), State::disconnected);
  gate.cancel();
  ASSERT_TRUE(runUntil([&] { return done; }));
  EXPECT_EQ(result, false);
  EXPECT_FALSE(core_) << "the core the runner started late was stopped";
  EXPECT_EQ(channels_.callsOf("stopVPN").size(), 1u);
  EXPECT_EQ(ConnectionStateMachine::current(), State::disconnected);
}

TEST_F(ProxyServiceTest, ATunStartTheServiceRefusesFallsBackToTheOrdinaryMode) {
  run(core::Settings::setNode("nodeEnableTun", true));
  channels_.respond(kProxyServiceChannel, "startVPN", [this](const Json& request) -> Json {
    if (request["enableTun"] == true)
      return {{"state", "failed"}, {"reason", "process_died"}, {"core_error", "start inbound/tun[tun-in]: configure tun interface: access denied"}};
    return startCore(request);
  });
  EXPECT_EQ(run(ProxyService::startProxy()), true);
  const auto starts = channels_.callsOf("startVPN");
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0].argument["enableTun"], true);
  EXPECT_EQ(starts[0].timeout, 65s);
  EXPECT_EQ(starts[1].argument["enableTun"], false);
  EXPECT_TRUE(ProxyService::tunFallback());
  ASSERT_EQ(toasts_.size(), 1u);
  EXPECT_EQ(toasts_[0], "TUN增强模式在这台电脑上启动不了，已自动改用普通模式连接");
  // The TUN document carried no secret of the client's; the ordinary one does.
  EXPECT_FALSE(Json::parse(starts[0].argument["configJson"].get<std::string>())["experimental"]["clash_api"].contains("secret"));
  EXPECT_TRUE(Json::parse(starts[1].argument["configJson"].get<std::string>())["experimental"]["clash_api"].contains("secret"));
}

TEST_F(ProxyServiceTest, ASlowTunStartRetriedAfterAnAdapterConflictIsNotCutShort) {
  useVirtualTime();
  run(core::Settings::setNode("nodeEnableTun", true));
  int calls = 0;
  channels_.respondAsync(kProxyServiceChannel, "startVPN", [&](const Json& request) -> Task<runner::CallResult> {
    co_await core::Clock::current().sleep(60s);
    if (++calls == 1)
      co_return runner::CallResult::reply(
          {{"state", "failed"}, {"reason", "process_died"}, {"stderr_tail", "configure tun interface: Cannot create a file when that file already exists"}});
    co_return runner::CallResult::reply(startCore(request));
  });
  EXPECT_EQ(run(ProxyService::startProxy()), true);
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(logs_.contains("SAFETY TIMEOUT"));
  EXPECT_EQ(ConnectionStateMachine::current(), State::connected);
}

TEST_F(ProxyServiceTest, TheTroubleshooterRemembersWhatTheStartsOfAnAttemptFailedWith) {
  useVirtualTime();
  run(core::Settings::setNode("nodeEnableTun", true));
  channels_.respond(kProxyServiceChannel, "startVPN", [this](const Json& request) -> Json {
    if (request["enableTun"] == true)
      return {{"state", "failed"}, {"reason", "process_died"},
              {"stderr_tail", "FATAL start inbound/tun[tun-in]: configure tun interface: Cannot create a file when that file already exists"}};
    return startCore(request);
  });
  // The adapter conflict, its retry and the fall-back are one attempt: the fall-back's success keeps the residual.
  EXPECT_EQ(run(ProxyService::startProxy()), true);
  EXPECT_EQ(channels_.callsOf("startVPN").size(), 3u);
  ASSERT_TRUE(ProxyService::tunFallback());
  EXPECT_EQ(ProxyService::windowsDiagnosticStartFailure(),
            (StartDiagnosticFailure{0, diag::WindowsStartupIssue::tunAdapterResidual}));
  ASSERT_TRUE(run(ProxyService::stopProxy(true)));

  run(core::Settings::setNode("nodeEnableTun", false));
  ProxyService::clearManualDisconnectRequested("user_manual_connect");
  channels_.reply(kProxyServiceChannel, "startVPN",
                  {{"state", "failed"}, {"reason", "unsafe_core_path"}, {"unsafe_detail", "core C:\\x.exe: open err=5"}});
  EXPECT_EQ(run(ProxyService::startProxy()), false);
  EXPECT_EQ(ProxyService::windowsDiagnosticStartFailure(), (StartDiagnosticFailure{5, diag::WindowsStartupIssue::accessDenied}));
  // Another node selected: the failure was not its.
  appdata::AppData::localData["selectedNode"] = jp_.nodeRecord(12, "JP 02");
  EXPECT_EQ(ProxyService::windowsDiagnosticStartFailure(), std::nullopt);
}

TEST_F(ProxyServiceTest, AFailedStartIsTheSignedInAccountsOnly) {
  useVirtualTime();
  WindowsClientLog::install({.signedIn = [] { return true; }, .localData = [] { return appdata::AppData::localData; }});
  appdata::AppData::localData["user"] = {{"user_id", 42}};
  channels_.reply(kProxyServiceChannel, "startVPN",
                  {{"state", "failed"}, {"reason", "unsafe_core_path"}, {"unsafe_detail", "core C:\\x.exe: open err=5"}});
  EXPECT_EQ(run(ProxyService::startProxy()), false);
  EXPECT_EQ(ProxyService::windowsDiagnosticStartFailure(), (StartDiagnosticFailure{5, diag::WindowsStartupIssue::accessDenied}));
  EXPECT_EQ(ProxyService::collectFeedbackDiagnostics()["failure_stage"], "native_start");

  // Another account on the same attempt and node sees neither.
  appdata::AppData::localData["user"] = {{"user_id", 43}};
  EXPECT_EQ(ProxyService::windowsDiagnosticStartFailure(), std::nullopt);
  EXPECT_FALSE(ProxyService::ownsWindowsDiagnosticStartup());
  EXPECT_EQ(ProxyService::windowsDiagnosticStartup(), WindowsDiagnosticStartup{});
  EXPECT_EQ(ProxyService::collectFeedbackDiagnostics()["failure_stage"], "none");
  WindowsClientLog::uninstall();
}

TEST_F(ProxyServiceTest, AServiceRunCoreIsReachedWithTheLeaseSecret) {
  run(core::Settings::setNode("nodeEnableTun", true));
  const std::string lease(64, 'e');
  int leaseMixed = 0, leaseControl = 0;
  channels_.respond(kProxyServiceChannel, "startVPN", [&, this](const Json& request) -> Json {
    // The service rewrites the document: its secret, the ports it checked.
    auto config = Json::parse(request["configJson"].get<std::string>());
    EXPECT_FALSE(config["experimental"]["clash_api"].contains("secret"));
    config["experimental"]["clash_api"]["secret"] = lease;
    auto rewritten = request;
    rewritten["configJson"] = config.dump();
    auto reply = startCore(rewritten);
    reply["tun_elevation"] = "service";
    return reply;
  });
  channels_.respond(kProxyServiceChannel, "tunLease", [&, this](const Json&) -> Json {
    leaseMixed = mixedPort();
    leaseControl = controllerPort();
    return {{"auth", lease}, {"mixed", leaseMixed}, {"control", leaseControl}};
  });
  EXPECT_EQ(run(ProxyService::startProxy()), true);
  EXPECT_EQ(ProxyService::leaseSecret(), lease);
  EXPECT_EQ(ProxyService::controllerSecretFor(leaseControl), lease);
  appdata::AppData::localData["selectedNode"] = jp_.nodeRecord(12, "JP 02");
  EXPECT_TRUE(run(ProxyService::switchNodeViaSelector())) << ProxyService::lastSelectorError();
  EXPECT_TRUE(logs_.contains("(reason=selector_switch_done)"));
  // A reload of a service-run core is a full restart.
  EXPECT_EQ(run(ProxyService::reloadProxy(ProxyReloadSource::other)), true);
  EXPECT_TRUE(channels_.callsOf("reloadProxy").empty());
  EXPECT_EQ(channels_.callsOf("startVPN").size(), 2u);
}

TEST_F(ProxyServiceTest, RefusalsAtTheDoor) {
  ASSERT_EQ(run(ProxyService::startProxy()), true);
  const auto id = ProxyService::currentAttemptId();
  EXPECT_EQ(run(ProxyService::startProxy()), true) << "already connected";
  EXPECT_EQ(ProxyService::currentAttemptId(), id);
  EXPECT_EQ(id.rfind("connect-", 0), 0u);

  // An internal stop during a reconnect changes nothing (virtual time: the safety time-out stays armed).
  useVirtualTime();
  ConnectionStateMachine::transition(State::reconnecting, "test");
  EXPECT_TRUE(run(ProxyService::stopProxy(false)));
  EXPECT_EQ(ConnectionStateMachine::current(), State::reconnecting);
  ConnectionStateMachine::forceTransition(State::disconnected, "test");

  appdata::AppData::localData.erase("selectedNode");
  EXPECT_EQ(run(ProxyService::startProxy()), std::nullopt);
  EXPECT_TRUE(logs_.contains("selectedNode 为空或 node_id=0"));
  EXPECT_EQ(ConnectionStateMachine::current(), State::disconnected);
}

}  // namespace
}  // namespace zvk::proxy
