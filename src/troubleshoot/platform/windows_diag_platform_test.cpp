// The platform's channel operations: real answers of the stand-in runner
// (loopback, the core file, ports, a probe core), its scripted Windows
// answers, the defaults of a runner that lacks the methods, and the runner's
// failures and wrong types ending the operation.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testing/loopback_peers.h"
#include "troubleshoot/platform/testing/platform_fixture.h"
#include "troubleshoot/platform/testing/standin_runner_fixture.h"

namespace zvk::troubleshoot {
namespace {

using proxy::ProxyConnectionState;
using testing::contextWith;
using testing::PlatformTest;

class StandinPlatform : public testing::StandinRunnerTest {
 protected:
  void script(const std::string& method, Json answer) { diag({{"script", {{method, std::move(answer)}}}}); }
  static void setState(ProxyConnectionState state) { proxy::ConnectionStateMachine::forceTransition(state, "test"); }
  void SetUp() override {
    StandinRunnerTest::SetUp();
    platform_ = std::make_unique<WindowsDiagPlatform>();  // on the channels installed now: the stand-in runner's
  }
  std::unique_ptr<WindowsDiagPlatform> platform_;
};

TEST_F(StandinPlatform, ThinReadsGiveTheRunnersAnswers) {
  EXPECT_EQ(run(platform_->loopback()), 0);
  EXPECT_EQ(run(platform_->directAddress()), asio::ip::make_address("127.0.0.1"));
  EXPECT_EQ(run(platform_->systemProxy()), "off");
  EXPECT_EQ(run(platform_->tun()), (WindowsTunResult{.conflict = false, .driver = true, .failed = false}));
  EXPECT_TRUE(run(platform_->software()).empty());

  // What only Windows knows, as a test scripts it.
  script("diagSoftware", Json::array({"360", "clash"}));
  script("diagSystemProxy", "conflict");
  script("diagTun", {{"driver", 1}, {"conflict", false}});
  diag({{"directAddress", nullptr}});
  EXPECT_EQ(run(platform_->software()), (std::vector<std::string>{"360", "clash"}));
  EXPECT_EQ(run(platform_->systemProxy()), "conflict");
  EXPECT_EQ(run(platform_->tun()), std::nullopt);  // a driver flag that is no bool
  EXPECT_EQ(run(platform_->directAddress()), std::nullopt);
}

TEST_F(StandinPlatform, TheCoreFileAsInstalledChangedOrRemoved) {
  const auto size = static_cast<std::int64_t>(std::filesystem::file_size(coreProgram()));
  EXPECT_EQ(run(platform_->core()), (WindowsCoreResult{size, size, "ok"}));
  std::ofstream(coreProgram(), std::ios::app) << "x";
  EXPECT_EQ(run(platform_->core()), (WindowsCoreResult{size, size + 1, "changed"}));
  std::filesystem::remove(coreProgram());
  EXPECT_EQ(run(platform_->core()), (WindowsCoreResult{size, std::nullopt, "missing"}));
}

TEST_F(StandinPlatform, PortsAreAskedForTheConfiguredMixedPortWhileDisconnected) {
  asio::ip::tcp::acceptor taken(io_, {asio::ip::address_v4::loopback(), 0});
  const int port = taken.local_endpoint().port();
  run(core::Settings::setNode("nodeCustomMixedPort", port));
  EXPECT_EQ(run(platform_->ports()), (WindowsPortsResult{true, port, false}));
  diag({{"reservedPorts", Json::array({Json::array({port, port})})}});
  EXPECT_EQ(run(platform_->ports()).reserved, true);
}

TEST_F(StandinPlatform, ACoreFileAnotherProcessHoldsIsASharingViolationWithItsLeftOverCore) {
  // Nothing remembered of a failed start: only the runner's file check can tell.
  EXPECT_EQ(run(platform_->startup()), std::nullopt);
  script("diagCoreFileError", 32);
  EXPECT_EQ(run(platform_->startup()),
            (WindowsStartupResult{diag::WindowsStartupIssue::sharingViolation, 32, std::nullopt, false, std::nullopt}));
  script("diagFindResidualCore", 7);
  EXPECT_EQ(run(platform_->startup())->residualTicket, 7);
  // Connected, there is no failure to explain.
  setState(ProxyConnectionState::connected);
  EXPECT_EQ(run(platform_->startup()), std::nullopt);
}

// ---- a runner without the methods, and one that fails -----------------------

class FakePlatform : public PlatformTest {
 protected:
  runner::FakeChannels channels_;
  WindowsDiagPlatform platform_{{.channels = &channels_}};
};

TEST_F(FakePlatform, ARunnerWithoutTheMethodsGivesEachMethodsNoAnswer) {
  const auto healthy = contextWith({{"W4", DiagStatus::normal}, {"W5", DiagStatus::normal}});
  EXPECT_EQ(run(platform_.core()), WindowsCoreResult{});
  EXPECT_EQ(run(platform_.core()).state, "unavailable");
  EXPECT_EQ(run(platform_.loopback()), -2);
  EXPECT_EQ(run(platform_.ports()), WindowsPortsResult{});
  EXPECT_EQ(run(platform_.systemProxy()), "unknown");
  EXPECT_EQ(run(platform_.tun()), std::nullopt);
  EXPECT_EQ(run(platform_.directAddress()), std::nullopt);
  EXPECT_EQ(run(platform_.corePorts(healthy)), WindowsCorePortsResult{});  // no probe core without a port
  EXPECT_EQ(run(platform_.controller(healthy)), WindowsControllerResult{});
  EXPECT_EQ(run(platform_.startup()), std::nullopt);
  // Software that cannot be read must not pass for a clean machine.
  try {
    run(platform_.software());
    ADD_FAILURE() << "software without an answer";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Cannot read installed software");
  }
}

TEST_F(FakePlatform, ARunnerFailureOrAWrongTypeEndsTheOperation) {
  using runner::kProxyServiceChannel;
  channels_.fault(kProxyServiceChannel, "diagCore", runner::MethodFault{.error = runner::ChannelError{"diag_failed", "no access", nullptr}});
  EXPECT_THROW(run(platform_.core()), DiagChannelError);
  struct Case {
    const char* method;
    Json answer;
    std::function<void(WindowsDiagPlatform&)> ask;
  };
  const Case cases[] = {
      {"diagCore", {{"state", "ok"}, {"size", "12"}}, [&](WindowsDiagPlatform& p) { run(p.core()); }},
      {"diagLoopback", "0", [&](WindowsDiagPlatform& p) { run(p.loopback()); }},
      {"diagPorts", {{"occupied", "yes"}}, [&](WindowsDiagPlatform& p) { run(p.ports()); }},
      {"diagSoftware", Json::array({1}), [&](WindowsDiagPlatform& p) { run(p.software()); }},
      {"diagSystemProxy", false, [&](WindowsDiagPlatform& p) { run(p.systemProxy()); }},
  };
  channels_.clearFaults();
  for (const auto& c : cases) {
    channels_.reply(kProxyServiceChannel, c.method, c.answer);
    EXPECT_THROW(c.ask(platform_), std::runtime_error) << c.method;
  }
}

TEST_F(FakePlatform, TheControllerIsReadOnlyForTheSameAccountSessionAndPort) {
  using runner::kProxyServiceChannel;
  standins::testing::EchoServer neverAsked;
  proxy::SessionPorts::adopt(0, neverAsked.port());
  channels_.reply(kProxyServiceChannel, "diagCorePorts", {{"control", 0}, {"running", true}});
  const auto context = contextWith();

  // The controller port moves while the runner answers.
  channels_.respond(kProxyServiceChannel, "diagCorePorts", [](const Json&) {
    proxy::SessionPorts::adopt(0, 1);
    return Json{{"control", 0}, {"running", true}};
  });
  EXPECT_EQ(run(platform_.controller(context)), WindowsControllerResult{});
  proxy::SessionPorts::adopt(0, neverAsked.port());
  channels_.reply(kProxyServiceChannel, "diagCorePorts", {{"control", 10061}, {"running", true}});
  EXPECT_EQ(run(platform_.controller(context)), WindowsControllerResult{});  // the port refuses

  // Another account, or a cancelled check: nothing is asked at all.
  channels_.reply(kProxyServiceChannel, "diagCorePorts", {{"control", 0}, {"running", true}});
  const auto asked = channels_.callsOf("diagCorePorts").size();
  api::Api::setUserToken("another");
  EXPECT_FALSE(platform_.current());
  EXPECT_EQ(run(platform_.controller(context)), WindowsControllerResult{});
  api::Api::setUserToken(testing::kOwner);
  context->cancel();
  EXPECT_EQ(run(platform_.controller(context)), WindowsControllerResult{});
  EXPECT_EQ(channels_.callsOf("diagCorePorts").size(), asked);
  EXPECT_EQ(neverAsked.lastPeer(), "");
}

TEST_F(FakePlatform, ADoubtfulCoreFileOrPortStartsNoProbeCore) {
  using runner::kProxyServiceChannel;
  channels_.reply(kProxyServiceChannel, "diagCorePorts", {{"control", 10061}, {"running", false}});
  channels_.reply(kProxyServiceChannel, "diagEphemeralPort", 40000);
  for (const auto& doubtful : {contextWith({{"W4", DiagStatus::abnormal}, {"W5", DiagStatus::normal}}),
                               contextWith({{"W4", DiagStatus::normal}, {"W5", DiagStatus::skipped}}),
                               contextWith({{"W4", DiagStatus::normal}, {"W5", DiagStatus::normal}, {"W7", DiagStatus::abnormal}})}) {
    EXPECT_EQ(run(platform_.corePorts(doubtful)), WindowsCorePortsResult{});
  }
  EXPECT_EQ(run(platform_.controller(contextWith({{"W4", DiagStatus::timeout}, {"W5", DiagStatus::normal}}))),
            WindowsControllerResult{});
  EXPECT_TRUE(channels_.callsOf("diagEphemeralPort").empty());
}

TEST_F(FakePlatform, ARunningCoreAnswersItsPortsWithoutAProbe) {
  using runner::kProxyServiceChannel;
  channels_.reply(kProxyServiceChannel, "diagCorePorts", {{"control", 0}, {"mixed", 10061}, {"running", true}});
  EXPECT_EQ(run(platform_.corePorts(contextWith())), (WindowsCorePortsResult{0, 10061, "none"}));
  EXPECT_TRUE(channels_.callsOf("diagEphemeralPort").empty());
}

}  // namespace
}  // namespace zvk::troubleshoot
