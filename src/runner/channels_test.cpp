/*
 * Tests the runner channels and the typed wrappers around them against FakeChannels, which plays
 * the runner. Replies and faults are set on the fake, the wrapper's task is run on a virtual
 * clock, and then the result, the time passed and the recorded calls are checked. The cases cover
 * faults, the wait of each method, guards for subscriptions and handlers, the fallback without a
 * runner, and the file dialog and link plugins.
 */
#include <gtest/gtest.h>

#include "core/async/clock.h"
#include "runner/plugins.h"
#include "runner/proxy_service_channel.h"
#include "runner/testing/fake_channels.h"

namespace zvk::runner {
namespace {

using namespace std::chrono_literals;
using Status = CallResult::Status;
using Outcome = FileDialogResult::Outcome;
using Launch = UrlPlugin::Launch;

class ChannelsTest : public ::testing::Test {
 protected:
  template <class T>
  T run(Task<T> task) {
    // The virtual clock moves on by itself while the task waits, so the elapsed times below are
    // exact.
    return clock.run(io, std::move(task));
  }
  MethodFault parse(const Json& j) {
    std::string why;
    // A fault that cannot be read fails the test with its reason, and an empty fault is returned
    // so that the case can still finish.
    auto fault = MethodFault::fromJson(j, &why);
    EXPECT_TRUE(fault) << why;
    return fault.value_or(MethodFault{});
  }
  // Answers the method as `answer` says: a reply, or {"fault": FAULT}.
  void answer(const char* channel, const char* method, const Json& answer) {
    // Faults from an earlier case would otherwise still shape this answer.
    fake.clearFaults();
    if (answer.is_object() && answer.contains("fault")) {
      fake.fault(channel, method, parse(answer["fault"]));
    } else {
      fake.reply(channel, method, answer);
    }
  }

  // The order of the members matters: scopedClock refers to clock, and proxy to fake, so each is
  // built after what it uses and destroyed before it.
  asio::io_context io;
  core::VirtualClock clock;
  core::ScopedClock scopedClock{clock};
  FakeChannels fake;
  ProxyServiceChannel proxy{fake};
};

TEST_F(ChannelsTest, FaultsShapeTheAnswerOfOneMethodOnly) {
  fake.reply(kProxyServiceChannel, "tunLease", {{"secret", "s"}, {"controller_port", 19190}});
  // A second method on the same channel, to show that a fault on tunLease leaves it alone.
  fake.reply(kProxyServiceChannel, "checkVpnIsOpen", true);
  struct Case {
    const char* name;
    Json fault;
    Status status;
    Json value;
  };
  // The wait for tunLease is 2 s, so a delay of 2500 ms times out and one of 1500 ms still gives
  // the reply. "reply_fields" is laid over the normal reply: secret becomes "t" and
  // controller_port stays 19190. "reply" replaces it whole, and a malformed reply still has the
  // status reply.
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
    // Clears the faults only; the replies set above stay and are used again by every case.
    fake.clearFaults();
    fake.fault(kProxyServiceChannel, "tunLease", parse(c.fault));
    const auto start = clock.now();
    const auto result = run(proxy.tunLease());
    EXPECT_EQ(result.status(), c.status) << result.describe();
    // Any status other than reply leaves the value null.
    EXPECT_EQ(result.value(), c.value);
    // Even a runner that hangs may not hold the caller longer than the method's wait.
    EXPECT_LE(clock.now() - start, ProxyServiceChannel::kTunLease);
    EXPECT_EQ(run(proxy.checkVpnIsOpen(true)).boolValue(), true);
  }
  const auto error = [&] {
    // Takes the place of the "hang" fault left by the last case.
    fake.fault(kProxyServiceChannel, "tunLease", parse({{"error", {{"code", "E1"}, {"message", "boom"}}}}));
    return run(proxy.tunLease());
  }();
  EXPECT_EQ(error.describe(), "error E1: boom");
}

TEST_F(ChannelsTest, BadFaultsAreRefusedWithAReason) {
  // In turn: not an object, a negative delay, a flag that is not a boolean, an error without a
  // code, fields that are not an object, and an unknown key.
  for (const Json& bad : {Json("x"), Json{{"delay_ms", -1}}, Json{{"missing", "yes"}}, Json{{"error", {{"message", "m"}}}},
                          Json{{"reply_fields", 3}}, Json{{"later", true}}}) {
    std::string why;
    EXPECT_FALSE(MethodFault::fromJson(bad, &why)) << bad.dump();
    EXPECT_FALSE(why.empty());
  }
  // A flag has to be a real boolean, so 1 is refused where true is accepted below.
  EXPECT_THROW(FaultTable::fromJson({{"proxy_service", {{"startVPN", {{"hang", 1}}}}}}), std::invalid_argument);
  // The table is written with the short name "proxy_service" but looked up by the full channel
  // name.
  const auto table = FaultTable::fromJson({{"proxy_service", {{"startVPN", {{"hang", true}}}}}});
  ASSERT_NE(table.find(kProxyServiceChannel, "startVPN"), nullptr);
  EXPECT_EQ(table.find(kProxyServiceChannel, "stopVPN"), nullptr);
}

// Every method has a wait, the six the runner may never answer included.
TEST_F(ChannelsTest, EveryProxyServiceMethodHasItsOwnWait) {
  // One call through the typed wrapper, with the method, argument and wait it must lead to.
  struct Case {
    std::function<Task<CallResult>()> call;
    const char* method;
    Json argument;
    ProxyServiceChannel::Ms timeout;
  };
  // The flag of startVpn only selects the wait, 65 s or 20 s, and is not part of the argument.
  // stopVpn sends null unless it is given a ticket. The waits are written out here instead of
  // taken from the constants, so changing one in the wrapper fails the test.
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
    // With a method that never answers, the time passed is exactly the wait, which is what the
    // case measures.
    fake.fault(kProxyServiceChannel, c.method, parse({{"hang", true}}));
    const auto start = clock.now();
    EXPECT_EQ(run(c.call()).status(), Status::timedOut);
    EXPECT_EQ(clock.now() - start, c.timeout);
    // Stops the test here if nothing was recorded, since back() on an empty list is undefined.
    ASSERT_FALSE(fake.calls().empty());
    EXPECT_EQ(fake.calls().back().channel, kProxyServiceChannel);
    EXPECT_EQ(fake.calls().back().method, c.method);
    EXPECT_EQ(fake.calls().back().argument, c.argument);
  }
}

TEST_F(ChannelsTest, ARunnerFailureOrAThrowingResponderIsAResultNotAnException) {
  // The co_return after the throw is never reached, but it makes the lambda a coroutine, so the
  // exception arises inside the task and not while the call is being set up.
  fake.respondAsync(kProxyServiceChannel, "startVPN", [](const Json&) -> Task<CallResult> {
    throw std::runtime_error("runner gone");
    co_return CallResult::reply(nullptr);
  });
  const auto result = run(proxy.startVpn(Json::object(), false));
  EXPECT_EQ(result.status(), Status::error);
  // The text of the exception is kept as the error message.
  EXPECT_EQ(result.error().message, "runner gone");
  // Callers that only want a map can read a failed call as an empty one.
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

  // Two handlers are set on one channel while both guards are alive; the newer one has to answer.
  auto first = fake.handle(kCliBridgeChannel, [](std::string method, Json) -> Task<CallResult> {
    co_return CallResult::reply("first " + method);
  });
  auto second = fake.handle(kCliBridgeChannel, [](std::string method, Json) -> Task<CallResult> {
    co_return CallResult::reply("second " + method);
  });
  first.reset();  // an older handler's guard does not remove the newer one
  EXPECT_EQ(run(fake.callApp(kCliBridgeChannel, "status", nullptr)).value(), "second status");
  // Ending the newest handler leaves none: the first one does not come back.
  second.reset();
  EXPECT_EQ(run(fake.callApp(kCliBridgeChannel, "status", nullptr)).status(), Status::missingMethod);

  // A guard may outlive the channels.
  Subscription late;
  {
    FakeChannels shortLived;
    // The guard is moved into the outer variable, so it survives the channels that made it.
    late = shortLived.subscribe(kLogStreamChannel, [](const Json&) {});
  }
  // Runs the cancel function after its channels are destroyed; it must cope with that and not
  // touch them.
  late.reset();
}

TEST_F(ChannelsTest, WithoutARunnerEveryMethodIsMissing) {
  // Without an argument the wrapper uses the current channels, and none are installed in this test
  // yet.
  ProxyServiceChannel none;
  EXPECT_EQ(run(none.buildIdentity()).status(), Status::missingMethod);
  {
    ScopedChannels scoped(fake);
    fake.reply(kProxyServiceChannel, "buildIdentity", {{"version", "1.2.3"}});
    // The wrapper is built inside the scope, so it finds the fake.
    EXPECT_EQ(run(ProxyServiceChannel().buildIdentity()).value(), (Json{{"version", "1.2.3"}}));
  }
  EXPECT_EQ(&Channels::current(), &Channels::current());
  // The end of the scope has put the earlier state back, so the method is missing again.
  EXPECT_EQ(run(ProxyServiceChannel().buildIdentity()).status(), Status::missingMethod);
}

// The file dialogs and the link opener: what each answer of the runner reads as, and what the app sends.
TEST_F(ChannelsTest, FileDialogsGiveAPathACancelOrAFailure) {
  FileDialogPlugin dialogs(fake);
  struct Case {
    const char* name;
    Json answer;
    Outcome outcome;
    std::string path;
  };
  // Only a null reply means that the user cancelled. An empty path, a reply of another type, an
  // error, a missing method and a time-out all count as failed.
  const Case cases[] = {
      {"chosen", "/home/u/rules.txt", Outcome::chosen, "/home/u/rules.txt"},
      {"cancelled", nullptr, Outcome::cancelled, ""},
      {"empty path", "", Outcome::failed, ""},
      {"not a path", {{"path", "/x"}}, Outcome::failed, ""},
      {"runner error", {{"fault", {{"error", {{"code", "E_DIALOG"}, {"message", "no display"}}}}}}, Outcome::failed, ""},
      {"missing", {{"fault", {{"missing", true}}}}, Outcome::failed, ""},
      {"never answers", {{"fault", {{"hang", true}}}}, Outcome::failed, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both dialogs must read the answers in the same way.
    for (const char* method : {"openFile", "saveFile"}) {
      answer(kFileDialogPlugin, method, c.answer);
      const FileDialogRequest request{.title = "选择规则文件", .extensions = {"txt", "list"}};
      const auto start = clock.now();
      const auto result = run(method == std::string("openFile") ? dialogs.openFile(request) : dialogs.saveFile(request));
      EXPECT_EQ(result.outcome, c.outcome) << method;
      EXPECT_EQ(result.path, c.path) << method;
      // The error text is filled exactly when the outcome is failed; a cancel has none.
      EXPECT_EQ(result.error.empty(), c.outcome != Outcome::failed) << method;
      EXPECT_LE(clock.now() - start, FileDialogPlugin::kDialogWait);
    }
  }
  EXPECT_EQ(FileDialogPlugin::parse(CallResult::failure("E_DIALOG", "no display")).error, "error E_DIALOG: no display");

  // What the runner is asked: the save dialog alone proposes a name.
  fake.clearFaults();
  // Set after the faults are cleared, since the last case left saveFile hanging and the fault
  // would win over the reply.
  fake.reply(kFileDialogPlugin, "saveFile", "/home/u/ZevkaroAccount_08-00-05.png");
  const auto saved = run(dialogs.saveFile(
      {.title = "保存账号信息", .extensions = {"png"}, .suggestedName = "ZevkaroAccount_08-00-05.png", .initialDirectory = "/home/u"}));
  EXPECT_TRUE(saved.chosen());
  const auto calls = fake.callsOf("saveFile");
  EXPECT_EQ(calls.back().argument, (Json{{"title", "保存账号信息"}, {"extensions", {"png"}},
                                         {"suggestedName", "ZevkaroAccount_08-00-05.png"}, {"initialDirectory", "/home/u"}}));
  EXPECT_EQ(calls.back().timeout, FileDialogPlugin::kDialogWait);
  // This call comes from the loop above, whose request had no directory. The argument then holds
  // just the title and the extensions, so unset members are left out and not sent empty.
  EXPECT_EQ(fake.callsOf("openFile").back().argument, (Json{{"title", "选择规则文件"}, {"extensions", {"txt", "list"}}}));
}

TEST_F(ChannelsTest, ALinkIsOpenedRefusedOrFailed) {
  UrlPlugin urls(fake);
  struct Case {
    const char* name;
    Json answer;
    Launch launch;
    bool canLaunch;
  };
  // Only a boolean counts as an answer: "yes" is a failure and not a consent. open() keeps refused
  // and failed apart, while launch() and canLaunch() fold both into false.
  const Case cases[] = {
      {"opened", true, Launch::opened, true},
      {"refused", false, Launch::refused, false},
      {"not a boolean", "yes", Launch::failed, false},
      {"runner error", {{"fault", {{"error", {{"code", "E_LAUNCH"}, {"message", "no handler"}}}}}}, Launch::failed, false},
      {"missing", {{"fault", {{"missing", true}}}}, Launch::failed, false},
      {"never answers", {{"fault", {{"hang", true}}}}, Launch::failed, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answer(kUrlPlugin, "launch", c.answer);
    EXPECT_EQ(run(urls.open("tg://socks?server=127.0.0.1&port=7890")), c.launch);
    EXPECT_EQ(run(urls.launch("https://help.example/")), c.launch == Launch::opened);
    // canLaunch is a method of its own on the runner, so it needs its own answer.
    answer(kUrlPlugin, "canLaunch", c.answer);
    EXPECT_EQ(run(urls.canLaunch("weixin://")), c.canLaunch);
  }
  // The first recorded call is the open() of the first case. The link has to reach the runner
  // unchanged, query included.
  EXPECT_EQ(fake.callsOf("launch").front().argument, (Json{{"url", "tg://socks?server=127.0.0.1&port=7890"}}));
  EXPECT_EQ(fake.callsOf("launch").front().timeout, UrlPlugin::kLaunchWait);
}

}  // namespace
}  // namespace zvk::runner
