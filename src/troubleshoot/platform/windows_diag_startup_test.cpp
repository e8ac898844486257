// W15's view of the last failed start, and W6's word on a missing core, after
// real starts of the connect road that the runner refused: the proxy
// service's memory, the runner's file check and left-over core, and what the
// fixes of the run already did.
#include <gtest/gtest.h>

#include "api/api.h"
#include "proxy/testing/proxy_road_fixture.h"
#include "troubleshoot/platform/windows_diag_platform.h"

namespace zvk::troubleshoot {
namespace {

using diag::WindowsStartupIssue;
using runner::kProxyServiceChannel;

class StartFailure : public proxy::testing::ProxyRoadTest {
 protected:
  void SetUp() override {
    ProxyRoadTest::SetUp();
    api::Api::setUserToken("owner");
    useVirtualTime();
    platform = std::make_unique<WindowsDiagPlatform>();  // the owner's
  }
  void TearDown() override {
    api::Api::setUserToken("");
    ProxyRoadTest::TearDown();
  }
  // A start the runner refuses with this reply.
  void failStart(Json reply) {
    channels_.reply(kProxyServiceChannel, "startVPN", std::move(reply));
    proxy::ProxyService::clearManualDisconnectRequested("user_manual_connect");
    ASSERT_EQ(run(proxy::ProxyService::startProxy()), false);
  }
  static WindowsStartupResult result(WindowsStartupIssue issue, int code, std::optional<std::int64_t> ticket = {},
                                     bool resolved = false) {
    return {issue, code, ticket, resolved, std::nullopt};
  }
  std::unique_ptr<WindowsDiagPlatform> platform;
};

TEST_F(StartFailure, TheRememberedFailureAndWhatTheRunnerSaysOfTheCoreFile) {
  failStart({{"state", "failed"}, {"reason", "unsafe_core_path"}, {"unsafe_detail", "core C:\\x.exe: open err=5"}});
  EXPECT_EQ(run(platform->startup()), result(WindowsStartupIssue::accessDenied, 5));
  // Refused, but the file is held by another process: a left-over core, which the runner names.
  channels_.reply(kProxyServiceChannel, "diagCoreFileError", 32);
  channels_.reply(kProxyServiceChannel, "diagFindResidualCore", 4);
  EXPECT_EQ(run(platform->startup()), result(WindowsStartupIssue::sharingViolation, 32, 4));
  channels_.reply(kProxyServiceChannel, "diagFindResidualCore", 0);
  EXPECT_EQ(run(platform->startup()), result(WindowsStartupIssue::sharingViolation, 32));

  // Another account, or a start under way: nothing to say.
  api::Api::setUserToken("another");
  EXPECT_EQ(run(platform->startup()), std::nullopt);
  api::Api::setUserToken("owner");
  proxy::ConnectionStateMachine::forceTransition(proxy::ProxyConnectionState::connecting, "test");
  EXPECT_EQ(run(platform->startup()), std::nullopt);
}

TEST_F(StartFailure, AFailureTheRunsFixesDealtWithReadsAsResolvedInThisSession) {
  failStart({{"state", "failed"}, {"reason", "uac_cancelled"}});
  ASSERT_EQ(run(platform->startup()), result(WindowsStartupIssue::elevationCancelled, 0));
  ASSERT_TRUE(run(platform->fix(WindowsFix::smartMode)));
  EXPECT_EQ(run(platform->startup()), result(WindowsStartupIssue::elevationCancelled, 0, std::nullopt, true));
  // TUN switched on again: the problem is back.
  run(core::Settings::setNode("nodeEnableTun", true));
  EXPECT_EQ(run(platform->startup()), result(WindowsStartupIssue::elevationCancelled, 0));

  // The left-over core the residualCore fix ended, until the session changes.
  run(core::Settings::setNode("nodeEnableTun", false));
  failStart({{"state", "failed"}, {"reason", "stale_process_alive"}});
  channels_.reply(kProxyServiceChannel, "diagStopResidualCore", true);
  ASSERT_TRUE(run(platform->fix(WindowsFix::residualCore, 9)));
  EXPECT_EQ(channels_.callsOf("diagStopResidualCore").back().argument, (Json{{"ticket", 9}}));
  EXPECT_EQ(run(platform->startup()), result(WindowsStartupIssue::sharingViolation, 32, std::nullopt, true));
  proxy::ProxyService::markManualDisconnectRequested("test");
  EXPECT_EQ(run(platform->startup())->resolved, false);
}

TEST_F(StartFailure, W6ExplainsAMissingCoreByTheLastStartExceptOnARecheck) {
  failStart({{"state", "failed"}, {"reason", "process_died"}, {"stderr_tail", "FATAL something else"}});
  ASSERT_EQ(proxy::ProxyService::windowsDiagnosticStartup().category, "process_died");
  channels_.reply(kProxyServiceChannel, "diagCorePorts", {{"control", 10061}, {"running", false}});
  const auto first = std::make_shared<DiagCheckContext>(std::map<std::string, DiagResult>{}, false, false);
  EXPECT_EQ(run(platform->corePorts(first)), (WindowsCorePortsResult{std::nullopt, std::nullopt, "process_died"}));
  // A recheck after a fix measures again instead (here without a sound core file: nothing to probe).
  const auto recheck = std::make_shared<DiagCheckContext>(std::map<std::string, DiagResult>{}, true, false);
  EXPECT_EQ(run(platform->corePorts(recheck)), WindowsCorePortsResult{});
}

}  // namespace
}  // namespace zvk::troubleshoot
