// The core watch against the in-process runner fake: a core that exits or
// hangs while connected is shown as reconnecting within seconds and started
// again; a core that runs and answers is left alone.
#include <gtest/gtest.h>

#include "proxy/core_watch.h"
#include "proxy/testing/proxy_road_fixture.h"
#include "proxy/testing/real_io_pump.h"

namespace zvk::proxy {
namespace {

using namespace testing;
using namespace std::chrono_literals;

class CoreWatchTest : public ProxyRoadTest {
 protected:
  void SetUp() override {
    ProxyRoadTest::SetUp();
    useVirtualTime();
    seams_.onHealthCheck = [this] { CoreWatch::start(io_.get_executor()); };
    // The runner knows whether its core still runs.
    channels_.respond(kProxyServiceChannel, "checkVpnIsOpen", [this](const Json&) { return Json(core_ != nullptr); });
  }
  void TearDown() override {
    CoreWatch::stop();
    ProxyRoadTest::TearDown();
  }

  // Virtual milliseconds until the state leaves connected, then until it is connected again on a new core;
  // nothing when either never came (the test ends there rather than wait again for each later step).
  std::optional<std::pair<std::int64_t, std::int64_t>> heal() {
    const auto began = clock_.monotonicMs();
    if (!pump_.until([] { return ConnectionStateMachine::current() != State::connected; })) {
      ADD_FAILURE() << "never noticed";
      return std::nullopt;
    }
    const auto left = clock_.monotonicMs() - began;
    if (!pump_.until([&] { return ConnectionStateMachine::current() == State::connected && core_ != nullptr; })) {
      ADD_FAILURE() << "never connected again";
      return std::nullopt;
    }
    return std::pair{left, clock_.monotonicMs() - began};
  }
  std::size_t starts() { return channels_.callsOf("startVPN").size(); }

  RealIoPump pump_{io_, clock_};
};

TEST_F(CoreWatchTest, AnExitedCoreIsShownAsReconnectingAndStartedAgain) {
  ASSERT_EQ(pump_.run(ProxyService::startProxy()), true);
  ASSERT_TRUE(CoreWatch::running());
  for (int kill = 1; kill <= 3; ++kill) {
    SCOPED_TRACE(kill);
    core_.reset();
    const auto healed = heal();
    ASSERT_TRUE(healed);
    const auto [left, back] = *healed;
    EXPECT_LE(left, 5'000);
    EXPECT_LE(back, 10'000);
    EXPECT_TRUE(logs_.contains("core watch: core lost (core_exited), starting it again"));
    EXPECT_TRUE(logs_.contains("(reason=core_lost:core_exited)"));
    EXPECT_EQ(starts(), 1u + kill);
    EXPECT_NE(fetch().find("\r\n\r\n127.0.0.1"), std::string::npos) << "traffic through the mixed port again";
  }
}

TEST_F(CoreWatchTest, AHungCoreIsShownAsReconnectingWithinThreeSecondsAndReplaced) {
  ASSERT_EQ(pump_.run(ProxyService::startProxy()), true);
  // Hangs at every phase of the watch's period: the controller and the inbound
  // accept and answer nothing; the runner still sees the core run.
  std::int64_t longest = 0;
  for (const auto phase : {0ms, 250ms, 500ms, 750ms, 999ms}) {
    SCOPED_TRACE(phase.count());
    pump_.advance(5s + phase);
    ASSERT_EQ(ConnectionStateMachine::current(), State::connected);
    core_->faults().setHung(true);
    const auto healed = heal();
    ASSERT_TRUE(healed);
    const auto [left, back] = *healed;
    longest = std::max(longest, left);
    EXPECT_LE(left, 3'000) << "connected while the core answered nothing";
    EXPECT_LE(back, 10'000);
    EXPECT_EQ(probeThroughSelector(), 200);
  }
  EXPECT_TRUE(logs_.contains("core watch: core lost (core_unresponsive), starting it again"));
  EXPECT_EQ(channels_.callsOf("stopVPN").size(), 5u) << "each hung core is stopped first";
  std::printf("a hung core read connected for at most %lld ms\n", static_cast<long long>(longest));
}

TEST_F(CoreWatchTest, ARunningCoreAndARunnerWithoutAVerdictAreLeftAloneAndAStopEndsTheWatch) {
  ASSERT_EQ(pump_.run(ProxyService::startProxy()), true);
  pump_.advance(60s);
  // An older runner without the method: the controller still answers, nothing happens.
  channels_.fault(kProxyServiceChannel, "checkVpnIsOpen", runner::MethodFault{.missing = true});
  pump_.advance(60s);
  EXPECT_EQ(ConnectionStateMachine::current(), State::connected);
  EXPECT_EQ(starts(), 1u);
  EXPECT_FALSE(logs_.contains("core watch: core lost"));

  ASSERT_TRUE(pump_.run(ProxyService::stopProxy(true)));
  pump_.advance(3s);
  EXPECT_FALSE(CoreWatch::running());
}

}  // namespace
}  // namespace zvk::proxy

namespace zvk::proxy {
namespace {

// A runner that times out or fails gives no verdict, not "no core": callers
// reconcile only on an answer.
TEST_F(CoreWatchTest, ARunnerWithoutAnAnswerGivesNoVerdict) {
  const runner::MethodFault faults[] = {runner::MethodFault{.hang = true}, runner::MethodFault{.missing = true}};
  for (const auto& fault : faults) {
    channels_.fault(kProxyServiceChannel, "checkVpnIsOpen", fault);
    EXPECT_EQ(pump_.run(ProxyService::checkVpnIsOpen()), std::nullopt);
  }
  channels_.clearFaults();
  EXPECT_EQ(pump_.run(ProxyService::checkVpnIsOpen()), std::optional<bool>(false));
}

}  // namespace
}  // namespace zvk::proxy
