#include <gtest/gtest.h>

#include "core/async/clock.h"
#include "runner/proxy_service_channel.h"
#include "runner/testing/fake_channels.h"

namespace zvk::runner {
namespace {

using namespace std::chrono_literals;
using Status = CallResult::Status;

class ChannelsTest : public ::testing::Test {
 protected:
  template <class T>
  T run(Task<T> task) {
    return clock.run(io, std::move(task));
  }
  MethodFault parse(const Json& j) {
    std::string why;
    auto fault = MethodFault::fromJson(j, &why);
    EXPECT_TRUE(fault) << why;
    return fault.value_or(MethodFault{});
  }

  asio::io_context io;
  core::VirtualClock clock;
  core::ScopedClock scopedClock{clock};
  FakeChannels fake;
  ProxyServiceChannel proxy{fake};
};

TEST_F(ChannelsTest, FaultsShapeTheAnswerOfOneMethodOnly) {
  fake.reply(kProxyServiceChannel, "tunLease", {{"secret", "s"}, {"controller_port", 19190}});
  fake.reply(kProxyServiceChannel, "checkVpnIsOpen", true);
  struct Case {
    const char* name;
    Json fault;
    Status status;
    Json value;
  };
  const Case cases[] = {
      {"none", Json::object(), Status::reply, {{"secret", "s"}, {"controller_port", 19190}}},
      {"missing", {{"missing", true}}, Status::missingMethod, nullptr},
      {"error", {{"error", {{"code", "E1"}, {"message", "boom"}}}}, Status::error, nullptr},
      {"fields", {{"reply_fields", {{"secret", "t"}}}}, Status::reply, {{"secret", "t"}, {"controller_port", 19190}}},
      {"malformed", {{"reply", "not a map"}}, Status::reply, "not a map"},
      {"slower than the wait", {{"delay_ms", 2500}}, Status::timedOut, nullptr},
      {"within the wait", {{"delay_ms", 1500}}, Status::reply, {{"secret", "s"}, {"controller_port", 19190}}},
      {"hang", {{"hang", true}}, Status::timedOut, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.clearFaults();
    fake.fault(kProxyServiceChannel, "tunLease", parse(c.fault));
    const auto start = clock.now();
    const auto result = run(proxy.tunLease());
    EXPECT_EQ(result.status(), c.status) << result.describe();
    EXPECT_EQ(result.value(), c.value);
    EXPECT_LE(clock.now() - start, ProxyServiceChannel::kTunLease);
    EXPECT_EQ(run(proxy.checkVpnIsOpen(true)).boolValue(), true);
  }
  const auto error = [&] {
    fake.fault(kProxyServiceChannel, "tunLease", parse({{"error", {{"code", "E1"}, {"message", "boom"}}}}));
    return run(proxy.tunLease());
  }();
  EXPECT_EQ(error.describe(), "error E1: boom");
}

TEST_F(ChannelsTest, BadFaultsAreRefusedWithAReason) {
  for (const Json& bad : {Json("x"), Json{{"delay_ms", -1}}, Json{{"missing", "yes"}}, Json{{"error", {{"message", "m"}}}},
                          Json{{"reply_fields", 3}}, Json{{"later", true}}}) {
    std::string why;
    EXPECT_FALSE(MethodFault::fromJson(bad, &why)) << bad.dump();
    EXPECT_FALSE(why.empty());
  }
  EXPECT_THROW(FaultTable::fromJson({{"proxy_service", {{"startVPN", {{"hang", 1}}}}}}), std::invalid_argument);
  const auto table = FaultTable::fromJson({{"proxy_service", {{"startVPN", {{"hang", true}}}}}});
  ASSERT_NE(table.find(kProxyServiceChannel, "startVPN"), nullptr);
  EXPECT_EQ(table.find(kProxyServiceChannel, "stopVPN"), nullptr);
}

// Every method has a wait, the six the runner may never answer included.
TEST_F(ChannelsTest, EveryProxyServiceMethodHasItsOwnWait) {
  struct Case {
    std::function<Task<CallResult>()> call;
    const char* method;
    Json argument;
    ProxyServiceChannel::Ms timeout;
  };
  const Case cases[] = {
      {[&] { return proxy.startVpn({{"configPath", "c"}}, true); }, "startVPN", {{"configPath", "c"}}, 65s},
      {[&] { return proxy.startVpn({{"configPath", "c"}}, false); }, "startVPN", {{"configPath", "c"}}, 20s},
      {[&] { return proxy.reloadProxy({{"configPath", "c"}}); }, "reloadProxy", {{"configPath", "c"}}, 5s},
      {[&] { return proxy.stopVpn(); }, "stopVPN", nullptr, 8s},
      {[&] { return proxy.stopVpn(7); }, "stopVPN", {{"diagnosticResidualTicket", 7}}, 8s},
      {[&] { return proxy.tunLease(); }, "tunLease", nullptr, 2s},
      {[&] { return proxy.tunInstallationResult(); }, "tunInstallationResult", nullptr, 7s},
      {[&] { return proxy.tunResetInstallFailure(); }, "tunResetInstallFailure", nullptr, 5s},
      {[&] { return proxy.checkVpnIsOpen(false); }, "checkVpnIsOpen", {{"enableTun", false}}, 5s},
      {[&] { return proxy.isCurrentProcessAdmin(); }, "isCurrentProcessAdmin", nullptr, 3s},
      {[&] { return proxy.setLogEnabled(true, "debug"); }, "setLogEnabled", {{"enabled", true}, {"level", "debug"}}, 3s},
      {[&] { return proxy.testRouteRuntime({{"input", "a.com"}}); }, "testRouteRuntime", {{"input", "a.com"}}, 10s},
      {[&] { return proxy.buildIdentity(); }, "buildIdentity", nullptr, 500ms},
      {[&] { return proxy.restoreWindow(); }, "restoreWindow", {{"focus", true}}, 2s},
      {[&] { return proxy.setTitleBarDarkMode(true); }, "setTitleBarDarkMode", {{"isDark", true}}, 2s},
      {[&] { return proxy.setAutoStartOnBoot(false); }, "setAutoStartOnBoot", {{"enable", false}}, 5s},
      {[&] { return proxy.diagSoftware(); }, "diagSoftware", nullptr, 1s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    fake.fault(kProxyServiceChannel, c.method, parse({{"hang", true}}));
    const auto start = clock.now();
    EXPECT_EQ(run(c.call()).status(), Status::timedOut);
    EXPECT_EQ(clock.now() - start, c.timeout);
    ASSERT_FALSE(fake.calls().empty());
    EXPECT_EQ(fake.calls().back().channel, kProxyServiceChannel);
    EXPECT_EQ(fake.calls().back().method, c.method);
    EXPECT_EQ(fake.calls().back().argument, c.argument);
  }
}

TEST_F(ChannelsTest, ARunnerFailureOrAThrowingResponderIsAResultNotAnException) {
  fake.respondAsync(kProxyServiceChannel, "startVPN", [](const Json&) -> Task<CallResult> {
    throw std::runtime_error("runner gone");
    co_return CallResult::reply(nullptr);
  });
  const auto result = run(proxy.startVpn(Json::object(), false));
  EXPECT_EQ(result.status(), Status::error);
  EXPECT_EQ(result.error().message, "runner gone");
  EXPECT_EQ(result.mapOrEmpty(), Json::object());
  // Unknown methods are missing, as on an older runner.
  EXPECT_EQ(run(proxy.diagnostic("diagTun", nullptr, 1s)).status(), Status::missingMethod);
}

TEST_F(ChannelsTest, SubscriptionsAndHandlersEndWithTheirGuard) {
  std::vector<Json> seen;
  {
    auto sub = fake.subscribe(kLogStreamChannel, [&](const Json& e) { seen.push_back(e); });
    fake.emit(kLogStreamChannel, "line 1");
    EXPECT_EQ(fake.subscribers(kLogStreamChannel), 1u);
  }
  fake.emit(kLogStreamChannel, "line 2");
  EXPECT_EQ(seen, std::vector<Json>{"line 1"});
  EXPECT_EQ(fake.subscribers(kLogStreamChannel), 0u);

  auto first = fake.handle(kCliBridgeChannel, [](std::string method, Json) -> Task<CallResult> {
    co_return CallResult::reply("first " + method);
  });
  auto second = fake.handle(kCliBridgeChannel, [](std::string method, Json) -> Task<CallResult> {
    co_return CallResult::reply("second " + method);
  });
  first.reset();  // an older handler's guard does not remove the newer one
  EXPECT_EQ(run(fake.callApp(kCliBridgeChannel, "status", nullptr)).value(), "second status");
  second.reset();
  EXPECT_EQ(run(fake.callApp(kCliBridgeChannel, "status", nullptr)).status(), Status::missingMethod);

  // A guard may outlive the channels.
  Subscription late;
  {
    FakeChannels shortLived;
    late = shortLived.subscribe(kLogStreamChannel, [](const Json&) {});
  }
  late.reset();
}

TEST_F(ChannelsTest, WithoutARunnerEveryMethodIsMissing) {
  ProxyServiceChannel none;
  EXPECT_EQ(run(none.buildIdentity()).status(), Status::missingMethod);
  {
    ScopedChannels scoped(fake);
    fake.reply(kProxyServiceChannel, "buildIdentity", {{"version", "1.2.3"}});
    EXPECT_EQ(run(ProxyServiceChannel().buildIdentity()).value(), (Json{{"version", "1.2.3"}}));
  }
  EXPECT_EQ(&Channels::current(), &Channels::current());
  EXPECT_EQ(run(ProxyServiceChannel().buildIdentity()).status(), Status::missingMethod);
}

}  // namespace
}  // namespace zvk::runner
