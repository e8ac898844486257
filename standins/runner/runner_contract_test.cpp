// The channel contract of the stand-in runner, from the app's side of the C
// boundary: every method, with the real stand-in core on loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <thread>

#include "core/async/spawn.h"
#include "core/store/test_dir.h"
#include "desktop_plugins.h"
#include "proxy_service.h"
#include "runner/host_channels.h"
#include "runner/proxy_service_channel.h"
#include "runner_test_support.h"

namespace zvk::standin {
namespace {

using namespace std::chrono_literals;
using runner::CallResult;
using runner::ProxyServiceChannel;
using Status = CallResult::Status;
using testing::coreConfig;
using testing::freePort;

// Two event loops take part. The runner's side lives on runnerLoop, which the thread `serving`
// runs; the app's side lives on appIo, which has no thread and moves only while a test drives it
// through call, pump or runToEnd. Subscription handlers therefore run on the test's own thread,
// and the vectors they fill need no lock.
class RunnerContract : public ::testing::Test {
 protected:
  // Everything is built on the test's thread before `serving` starts, so the service and the
  // plugins are in place on the host before the runner's loop handles its first request. Starting
  // the thread earlier would let both threads touch the host during construction.
  void SetUp() override {
    runDir = std::make_unique<RunDirectory>(dir.file("run"));
    host = std::make_unique<RunnerHost>(runnerLoop);
    ProxyServiceOptions options;
    options.coreProgram = ZVK_STANDIN_CORE_PROGRAM;
    options.buildIdentity = {{"version", "1.2.3"}, {"commit", "0123456789abcdef0123456789abcdef01234567"}};
    service = std::make_unique<ProxyServiceStandin>(*host, *runDir, options);
    desktop = std::make_unique<DesktopPlugins>(*host, *runDir, DesktopOptions{});
    channels = std::make_unique<runner::HostChannels>(appIo.get_executor(), host->host());
    proxy = std::make_unique<ProxyServiceChannel>(*channels);
    serving = std::thread([this] { runnerLoop.run(); });
  }
  // The order matters. The core is stopped while both loops can still carry the call, then the
  // app's end of the channels closes. After that the runner's loop is stopped and its thread
  // joined, so that nothing runs on it when the fixture's members are destroyed. A thread still
  // joinable at its destruction would end the whole process.
  void TearDown() override {
    call(proxy->stopVpn());
    channels.reset();
    work.reset();
    runnerLoop.stop();
    serving.join();
  }

  // Drives the app's loop on the test's thread until the task has its result, while the runner
  // answers from its own thread. Events already on their way to the app may be delivered during
  // the same run.
  CallResult call(Task<CallResult> task) { return core::runToEnd(appIo, std::move(task)); }
  // Runs the app's loop until `done` holds (events from the runner's threads arrive there).
  bool pump(const std::function<bool()>& done) {
    return testing::eventually([&] {
      // A poll that finds no work left marks the io_context as stopped, and a later poll would
      // then return at once without running a handler. The restart clears that mark on each
      // attempt.
      appIo.restart();
      appIo.poll();
      return done();
    });
  }
  // Writes the configuration where the app would and starts it.
  CallResult start(const Json& config, bool reload = false) {
    // The configuration travels twice, as a file in the run directory and as text in the request.
    // The local port is read from the first inbound, so a configuration passed here must have one
    // with a listen_port. The temporary stream closes at the end of its statement, so the file is
    // complete before the request is made.
    const auto path = dir.file("run/psox_config.json");
    std::ofstream(path) << config.dump();
    Json request = {{"configPath", path}, {"configJson", config.dump()}, {"proxyMode", 1}, {"enableTun", false},
                    {"localPort", config["inbounds"][0]["listen_port"]}};
    return call(reload ? proxy->reloadProxy(request) : proxy->startVpn(request, false));
  }

  core::testing::TestDir dir;
  asio::io_context runnerLoop;
  // Keeps runnerLoop.run() from returning while the runner has nothing to do, as between two calls
  // of a test. It needs the loop to exist first, so it stays declared below it.
  asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(runnerLoop);
  std::unique_ptr<RunDirectory> runDir;
  std::unique_ptr<RunnerHost> host;
  std::unique_ptr<ProxyServiceStandin> service;
  std::unique_ptr<DesktopPlugins> desktop;
  asio::io_context appIo;
  std::unique_ptr<runner::HostChannels> channels;
  std::unique_ptr<ProxyServiceChannel> proxy;
  std::thread serving;
};

TEST_F(RunnerContract, StartReloadStopRunTheCoreAndItsLogReachesTheApp) {
  std::vector<std::string> lines;
  auto stream = channels->subscribe(runner::kLogStreamChannel, [&](const Json& line) { lines.push_back(line.dump()); });
  const int mixed = freePort(), controller = freePort();

  const auto started = start(coreConfig(mixed, controller));
  ASSERT_TRUE(started.ok()) << started.describe();
  EXPECT_EQ(started.value()["state"], "ready") << started.value().dump();
  EXPECT_EQ(started.value()["api_ready"], true);
  EXPECT_EQ(started.value()["process_alive"], true);
  EXPECT_EQ(started.value()["localPort"], mixed);
  EXPECT_GT(started.value()["diag_residual_ticket"].get<int>(), 0);
  EXPECT_EQ(call(proxy->checkVpnIsOpen(false)).value(), true);
  EXPECT_TRUE(core::runToEnd(appIo, portListening(static_cast<std::uint16_t>(mixed))));

  // The reload asks for the same two ports, so it has to come up where the first core was
  // listening a moment ago.
  const auto reloaded = start(coreConfig(mixed, controller), true);
  EXPECT_EQ(reloaded.value()["state"], "ready") << reloaded.value().dump();

  // The core's lines are relayed while the app listens and kept in the run directory.
  EXPECT_TRUE(testing::eventually([&] {
    appIo.restart();
    appIo.poll();
    return !lines.empty();
  }));
  EXPECT_FALSE(testing::readFile(runDir->file("sox_stderr.log")).empty());
  const auto timing = testing::readFile(runDir->file("startup_timing.log"));
  EXPECT_NE(timing.find("startVPN state=ready reason=ok"), std::string::npos) << timing;
  EXPECT_NE(timing.find("reloadProxy state=ready"), std::string::npos) << timing;

  EXPECT_EQ(call(proxy->stopVpn()).value(), true);
  EXPECT_EQ(call(proxy->checkVpnIsOpen(false)).value(), false);
  EXPECT_FALSE(core::runToEnd(appIo, portListening(static_cast<std::uint16_t>(mixed))));
  // Given a number, the stop answers with a map instead of the plain true above. The core is
  // already gone, as checkVpnIsOpen has just said, and `running` is true all the same, so that
  // field does not tell whether a core runs.
  EXPECT_EQ(call(proxy->stopVpn(7)).value(), (Json{{"running", true}, {"residual_error", 0}, {"residual_cleaned_ms", 0}}));
}

// The app's configuration sends the core's log to a file in the run
// directory: the runner follows that file, and its lines reach the log stream.
TEST_F(RunnerContract, TheCoreLogFileItsConfigurationNamesReachesTheApp) {
  std::vector<std::string> events;
  auto stream = channels->subscribe(runner::kLogStreamChannel, [&](const Json& e) { events.push_back(e.get<std::string>()); });
  Json config = coreConfig(freePort(), freePort());
  // Set before the start, because the core takes its log target from the configuration it is
  // started with.
  config["log"]["output"] = runDir->file("psox_output.log");
  const auto started = start(config);
  ASSERT_EQ(started.value()["state"], "ready") << started.value().dump();
  // Looks through all the events gathered so far and not just the newest, so a line that arrived
  // during an earlier call is found as well.
  const auto seen = [&](const std::string& what) {
    return testing::eventually([&] {
      appIo.restart();
      appIo.poll();
      return std::any_of(events.begin(), events.end(), [&](const std::string& e) { return e.find(what) != std::string::npos; });
    });
  };
  EXPECT_TRUE(seen("sing-box started"));
  EXPECT_EQ(call(proxy->stopVpn()).value(), true);
  EXPECT_TRUE(seen("sing-box closed"));  // the stop reads the core's last lines
  // With the log sent to a file, the start line is absent from the core's captured error output.
  // The event seen above therefore came from following the file and not from that output.
  EXPECT_EQ(testing::readFile(runDir->file("sox_stderr.log")).find("sing-box started"), std::string::npos);
}

TEST_F(RunnerContract, TwoStopsAtOnceBothEndWithTheCoreGone) {
  const int mixed = freePort(), controller = freePort();
  const auto started = start(coreConfig(mixed, controller));
  ASSERT_TRUE(started.ok()) << started.describe();
  // An abandoned start's stop and the runner's quit at once: neither may free
  // the core while the other still waits for it to end.
  auto stopped = [](ProxyServiceStandin& s, std::promise<void>& done) -> Task<void> {
    co_await s.shutdown();
    done.set_value();
  };
  std::promise<void> first, second;
  // One handler spawns both stops, so the runner's single thread does nothing else between them
  // and they overlap instead of following one another. Posting is needed because the service is
  // used on the runner's thread.
  asio::post(runnerLoop, [&] {
    core::spawnDetached(runnerLoop.get_executor(), stopped(*service, first), "first stop");
    core::spawnDetached(runnerLoop.get_executor(), stopped(*service, second), "second stop");
  });
  // The promises are fulfilled on the runner's thread, so the app's loop need not run here. The
  // limit turns a stop that never finishes into a failed expectation instead of a test that hangs.
  EXPECT_EQ(first.get_future().wait_for(30s), std::future_status::ready);
  EXPECT_EQ(second.get_future().wait_for(30s), std::future_status::ready);
  EXPECT_EQ(call(proxy->checkVpnIsOpen(false)).value(), false);
  EXPECT_FALSE(core::runToEnd(appIo, portListening(static_cast<std::uint16_t>(mixed))));
}

TEST_F(RunnerContract, ACoreStillExitingIsTheRunnersOwnToThePortCheck) {
  const int mixed = freePort(), controller = freePort();
  // The core keeps listening for a second after it is told to stop.
  std::ofstream(runDir->file("standin-core-faults.json")) << R"({"stop_delay_s": 1})";
  const auto started = start(coreConfig(mixed, controller));
  ASSERT_EQ(started.value()["state"], "ready") << started.value().dump();
  std::promise<void> stopped;
  asio::post(runnerLoop, [&] {
    // The coroutine takes the service and the promise as parameters and captures nothing. The
    // lambda object is gone when this statement ends, and captures would go with it, while the
    // references passed as parameters stay in the coroutine's own frame.
    core::spawnDetached(runnerLoop.get_executor(), [](ProxyServiceStandin& s, std::promise<void>& done) -> Task<void> {
      co_await s.shutdown();
      done.set_value();
    }(*service, stopped), "stop");
  });
  // The check below means something only while the core is on its way out and still listening.
  // Waiting for the core's own line about the delay places it in that second; asked later, the
  // ports would be free and the answer would be the same for another reason.
  ASSERT_TRUE(testing::eventually([&] {
    return testing::readFile(runDir->file("sox_stderr.log")).find("scripted stop_delay_s") != std::string::npos;
  }));
  const auto ports = call(proxy->diagnostic("diagPorts", {{"mixed", mixed}, {"control", controller}}, 20s));
  EXPECT_EQ(ports.value()["occupied"], false) << "the exiting core is no other program: " << ports.value().dump();
  EXPECT_EQ(stopped.get_future().wait_for(30s), std::future_status::ready);
}

TEST_F(RunnerContract, FailedStartsSayWhyAndLeaveTheLastError) {
  const int mixed = freePort(), controller = freePort();
  struct Case {
    const char* name;
    // Held as a function so that a start happens in its own turn of the loop below, under its own
    // trace, and not while the table is being built.
    std::function<CallResult()> run;
    std::string reason;
    int errorCode;
  };
  asio::io_context blockerIo;
  // Port 0 lets the system choose a free port, and this constructor binds and listens at once. The
  // port is taken from here to the end of the test without blockerIo ever being run.
  asio::ip::tcp::acceptor blocker(blockerIo, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  const int taken = blocker.local_endpoint().port();
  const Case cases[] = {
      {"configuration missing", [&] {
         return call(proxy->startVpn({{"configPath", dir.file("run/none.json")}, {"enableTun", false}}, false));
       }, "config_missing", 2},
      {"mixed port taken", [&] { return start(coreConfig(taken, controller)); }, "port_conflict", 0},
      {"core refuses the configuration", [&] {
         auto config = coreConfig(mixed, controller);
         // The ports are free and the file exists, so the outbound type is what makes this start
         // fail. The runner reports it as process_exited because the core itself turns the
         // configuration down and ends.
         config["outbounds"][0]["type"] = "wireguard";
         return start(config);
       }, "process_exited", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = c.run();
    // A start that fails is still an answered call: the reply is ok, and its map carries the state
    // and the reason. An error status is what an argument of the wrong shape gets, as the last
    // line of this test shows.
    ASSERT_TRUE(result.ok()) << result.describe();
    EXPECT_EQ(result.value()["state"], "failed");
    EXPECT_EQ(result.value()["reason"], c.reason) << result.value().dump();
    EXPECT_EQ(result.value()["error_code"], c.errorCode);
    EXPECT_NE(testing::readFile(runDir->file("sox_last_error.log")).find(c.reason), std::string::npos);
  }
  // The same refusal again, this time for the core's own words, which the reply passes on in
  // core_error beside the general reason.
  auto refused = coreConfig(mixed, controller);
  refused["outbounds"][0]["type"] = "wireguard";
  const auto result = start(refused);
  EXPECT_NE(result.value()["core_error"].get<std::string>().find("unknown outbound type: wireguard"), std::string::npos)
      << result.value().dump();
  EXPECT_EQ(call(proxy->startVpn("not a map", false)).status(), Status::error);
}

TEST_F(RunnerContract, EveryOtherMethodAnswersAsTheAppExpects) {
  struct Case {
    const char* method;
    // Makes the task when the loop reaches the case, so building the table sends no request.
    std::function<Task<CallResult>()> call;
    std::function<bool(const CallResult&)> expected;
  };
  // For methods that have nothing to return. The ok is part of the test, since a null alone would
  // not tell an answer from a call that failed.
  const auto isNull = [](const CallResult& r) { return r.ok() && r.value().is_null(); };
  const Case cases[] = {
      {"tunLease without a TUN core", [&] { return proxy->tunLease(); },
       [](const CallResult& r) { return r.status() == Status::error && r.error().code == "no_lease"; }},
      {"tunInstallationResult", [&] { return proxy->tunInstallationResult(); },
       [](const CallResult& r) { return r.value() == false; }},
      {"tunResetInstallFailure", [&] { return proxy->tunResetInstallFailure(); }, isNull},
      {"isCurrentProcessAdmin", [&] { return proxy->isCurrentProcessAdmin(); },
       [](const CallResult& r) { return r.boolValue().has_value(); }},
      {"setLogEnabled", [&] { return proxy->setLogEnabled(true, "debug"); }, isNull},
      {"testRouteRuntime", [&] {
         // The rules go as JSON text inside the request's map, here an empty list. What the route
         // test decides is left open; the reply just has to be a map with something in it.
         return proxy->testRouteRuntime({{"input", "10.0.0.1"}, {"proxyMode", 1}, {"rules", "[]"}, {"mainNodeName", "HK"}});
       }, [](const CallResult& r) { return r.ok() && r.value().is_object() && !r.value().empty(); }},
      {"buildIdentity", [&] { return proxy->buildIdentity(); },
       [](const CallResult& r) { return r.value().value("version", "") == "1.2.3"; }},
      {"restoreWindow", [&] { return proxy->restoreWindow(); }, [](const CallResult& r) { return r.value() == true; }},
      {"setTitleBarDarkMode", [&] { return proxy->setTitleBarDarkMode(true); }, isNull},
      {"setAutoStartOnBoot", [&] { return proxy->setAutoStartOnBoot(true); }, isNull},
      {"diagSoftware", [&] { return proxy->diagSoftware(); }, [](const CallResult& r) { return r.value().is_array(); }},
      {"a missing method", [&] { return proxy->diagnostic("diagNoSuchCheck", nullptr, 1s); },
       [](const CallResult& r) { return r.status() == Status::missingMethod; }},
  };
  for (const auto& c : cases) {
    const auto result = call(c.call());
    EXPECT_TRUE(c.expected(result)) << c.method << ": " << result.describe() << " " << result.value().dump();
  }
  // setLogEnabled answers null, so its effect is read from the service itself. The level is the
  // one passed in the table above.
  EXPECT_EQ(service->logLevel(), "debug");
}

TEST_F(RunnerContract, StartOnBootIsRecordedAndFailsOnCommand) {
  // Commands and state as the command-line socket hands them over, on the runner's loop.
  const auto onRunner = [&](auto f) {
    // Runs f on the runner's thread and blocks until its result is there, so the service is not
    // touched from two threads. It must not be used from the runner's own thread, which would wait
    // for a handler it can no longer run, and f has to return a value.
    std::promise<decltype(f())> done;
    asio::post(runnerLoop, [&] { done.set_value(f()); });
    return done.get_future().get();
  };
  const auto mode = [&](Json argument) {
    // The command's answer is an optional, empty for a name the service does not know, as
    // runner.other shows below. Here the name is known, so the value can be taken directly.
    return onRunner([&] { return service->command("runner.autoStart", argument).value(); });
  };
  EXPECT_TRUE(call(proxy->setAutoStartOnBoot(true)).ok());
  EXPECT_TRUE(mode({{"mode", "fail"}}).ok());
  const auto failed = call(proxy->setAutoStartOnBoot(false));
  EXPECT_EQ(failed.status(), Status::error);
  EXPECT_EQ(failed.error().code, "autostart_failed");
  EXPECT_TRUE(mode({{"mode", "ok"}}).ok());
  EXPECT_TRUE(call(proxy->setAutoStartOnBoot(false)).ok());
  for (const Json& bad : {Json{{"mode", "later"}}, Json("fail"), Json()}) {
    EXPECT_EQ(mode(bad).error().code, "bad_command") << bad.dump();
  }
  EXPECT_FALSE(onRunner([&] { return service->command("runner.other", nullptr).has_value(); }));
  // Three settings were asked for: true, then false while the mode was fail, then false again. The
  // state lists two, so the failed one left no record. The mode still reads ok, so the rejected
  // commands changed nothing.
  EXPECT_EQ(onRunner([&] { return service->state(); }),
            (Json{{"autoStartOnBoot", Json::array({{{"enable", true}}, {{"enable", false}}})}, {"autoStartMode", "ok"}}));
}

TEST_F(RunnerContract, FaultsGiveTimeOutsMalformedRepliesAndErrors) {
  // Each entry replaces or alters the answer of one method: no answer, a reply of the wrong type,
  // an error, a method that seems not to exist, and fields laid over the real reply.
  host->setFaults(runner::FaultTable::fromJson({{"proxy_service",
                                                 {{"tunLease", {{"hang", true}}},
                                                  {"buildIdentity", {{"reply", "not a map"}}},
                                                  {"checkVpnIsOpen", {{"error", {{"code", "E_FAULT"}, {"message", "asked"}}}}},
                                                  {"isCurrentProcessAdmin", {{"missing", true}}},
                                                  {"restoreWindow", {{"reply_fields", {{"extra", 1}}}}}}}}));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(call(proxy->tunLease()).status(), Status::timedOut);
  // The lower bound shows that the call ended through the app's own time limit and not through
  // some earlier failure.
  EXPECT_GE(std::chrono::steady_clock::now() - start, ProxyServiceChannel::kTunLease);
  const auto identity = call(proxy->buildIdentity());
  EXPECT_EQ(identity.value(), "not a map");
  EXPECT_EQ(identity.mapOrEmpty(), Json::object());  // what a reader of the map sees
  EXPECT_EQ(call(proxy->checkVpnIsOpen(false)).describe(), "error E_FAULT: asked");
  EXPECT_EQ(call(proxy->isCurrentProcessAdmin()).status(), Status::missingMethod);
  // The real reply of restoreWindow is a plain true, which has no fields to keep, so the result is
  // a map holding just the added one.
  EXPECT_EQ(call(proxy->restoreWindow()).value(), (Json{{"extra", 1}}));
}

TEST_F(RunnerContract, PluginsAnswerAndConnectivityChangesReachTheApp) {
  runner::ScreenPlugin screen(*channels);
  runner::WindowPlugin window(*channels);
  runner::ConnectivityPlugin connectivity(*channels);
  const auto displays = core::runToEnd(appIo, screen.displays());
  ASSERT_TRUE(displays && !displays->empty());
  EXPECT_EQ(displays->front().visible, (runner::Rect{0, 0, 1280, 820}));
  EXPECT_TRUE(core::runToEnd(appIo, window.setBounds({10, 20, 500, 700})));
  EXPECT_EQ(core::runToEnd(appIo, window.getBounds()), (runner::Rect{10, 20, 500, 700}));
  EXPECT_EQ(core::runToEnd(appIo, connectivity.check()), (std::vector<std::string>{"ethernet"}));

  std::vector<Json> changes;
  auto sub = channels->subscribe(runner::kConnectivityEvents, [&](const Json& kinds) { changes.push_back(kinds); });
  // A subscription takes a moment to reach the runner. The change is made after the host reports a
  // listener, so that it cannot be sent before there is anyone to receive it.
  ASSERT_TRUE(testing::eventually([&] {
    appIo.restart();
    appIo.poll();
    return host->listening(runner::kConnectivityEvents);
  }));
  asio::post(runnerLoop, [&] { desktop->setConnectivity({"wifi"}); });
  EXPECT_TRUE(testing::eventually([&] {
    appIo.restart();
    appIo.poll();
    return !changes.empty();
  }));
  EXPECT_EQ(changes.front(), Json::array({"wifi"}));
}

// A copy reaches the page (which writes the browser's clipboard) and stays the runner's own.
TEST_F(RunnerContract, CopiedTextGoesToThePageAndBackToTheApp) {
  std::vector<Json> models;
  auto m = channels->subscribe(kDesktopChannel, [&](const Json& e) { models.push_back(e); });
  // The first model proves that the subscription is in place, so the copy below cannot happen
  // before the page's channel is listened to.
  ASSERT_TRUE(pump([&] { return !models.empty(); }));
  runner::ClipboardPlugin clipboard(*channels);
  EXPECT_TRUE(call(clipboard.setText("已复制的内容")).ok());
  // Clipboard events share the channel with the desktop models, so the event is picked out by its
  // key and not by its position.
  ASSERT_TRUE(pump([&] {
    return std::any_of(models.begin(), models.end(), [](const Json& e) { return e.contains("clipboard"); });
  }));
  const auto copied = std::find_if(models.begin(), models.end(), [](const Json& e) { return e.contains("clipboard"); });
  EXPECT_EQ(*copied, (Json{{"clipboard", "已复制的内容"}}));
  EXPECT_EQ(core::runToEnd(appIo, clipboard.text()), "已复制的内容");
  for (const Json& bad : {Json{{"text", 5}}, Json("text"), Json()}) {
    EXPECT_EQ(call(channels->invoke(runner::kClipboardPlugin, "setData", bad, 2s)).status(), Status::error) << bad.dump();
  }
  // The rejected requests (a number as text, a bare string, null) left the earlier text in place.
  EXPECT_EQ(core::runToEnd(appIo, clipboard.text()), "已复制的内容");
}

// The page's gestures move the modelled window within its limits and reach
// the app as the window and tray events a native desktop would send.
TEST_F(RunnerContract, DesktopGesturesBecomeWindowAndTrayEvents) {
  std::vector<Json> window, tray, models;
  auto w = channels->subscribe(runner::kWindowEvents, [&](const Json& e) { window.push_back(e); });
  auto t = channels->subscribe(runner::kTrayEvents, [&](const Json& e) { tray.push_back(e); });
  auto m = channels->subscribe(kDesktopChannel, [&](const Json& e) { models.push_back(e); });
  ASSERT_TRUE(pump([&] { return !models.empty(); })) << "listening sends the model at once";
  runner::WindowPlugin plugin(*channels);
  // One coroutine makes the four calls in sequence. Their answers are not looked at; the cases
  // below depend on the limits and the bounds, and the prevented close is asked for afterwards.
  call([](runner::WindowPlugin& p) -> Task<CallResult> {
    co_await p.setMinimumSize(480, 650);
    co_await p.setMaximumSize(672, 951.9999999999999);
    co_await p.setBounds({100, 100, 480, 680});
    co_await p.setPreventClose(true);
    co_return CallResult::reply(true);
  }(plugin));
  auto gesture = [&](Json g) { return call(channels->invoke(kDesktopChannel, "gesture", std::move(g), 2s)); };

  struct Case {
    Json gesture;
    runner::Rect bounds;
    const char* windowEvent;  // nullptr: none
  };
  // The cases build on one another, so their order matters. With a display 800 high and a strip of
  // 40, 760 remain; the window of 680 at y 100 would end at 780, so it moves up to 80. A drag to y
  // 5000 stops at 728, leaving 32 above the strip. A resize to 900 by 600 becomes 672 by 650, the
  // maximum width and the minimum height.
  const Case cases[] = {
      {{{"type", "display"}, {"width", 1000}, {"height", 800}}, {100, 80, 480, 680}, nullptr},
      {{{"type", "move"}, {"x", 150}, {"y", 90}}, {150, 90, 480, 680}, nullptr},
      {{{"type", "moveEnd"}, {"x", 160}, {"y", 80}}, {160, 80, 480, 680}, "moved"},
      // The title bar never leaves the top or goes under the strip.
      {{{"type", "moveEnd"}, {"x", 160}, {"y", -300}}, {160, 0, 480, 680}, "moved"},
      {{{"type", "moveEnd"}, {"x", 160}, {"y", 5000}}, {160, 800 - 40 - 32, 480, 680}, "moved"},
      {{{"type", "resize"}, {"width", 900}, {"height", 600}}, {160, 728, 672, 650}, "resize"},
      {{{"type", "resizeEnd"}, {"width", 500}, {"height", 700}}, {160, 728, 500, 700}, "resized"},
      {{{"type", "close"}}, {160, 728, 500, 700}, "close"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gesture.dump());
    // Counted before the gesture, because its event may already arrive while the call itself runs
    // the app's loop.
    const auto before = window.size();
    EXPECT_TRUE(gesture(c.gesture).ok());
    if (c.windowEvent) {
      ASSERT_TRUE(pump([&] { return window.size() > before; }));
      EXPECT_EQ(window.back(), (Json{{"event", c.windowEvent}}));
    }
    EXPECT_EQ(core::runToEnd(appIo, plugin.getBounds()), c.bounds);
  }
  // A prevented close leaves the window to the app.
  EXPECT_TRUE(call(channels->invoke(runner::kWindowPlugin, "isPreventClose", nullptr, 2s)).value() == true);

  // In turn: a coordinate given as text, a display too small to accept, a menu id given as text,
  // an unknown type, and a gesture that is not a map.
  for (const Json& bad : {Json{{"type", "move"}, {"x", "1"}, {"y", 2}}, Json{{"type", "display"}, {"width", 10}, {"height", 10}},
                          Json{{"type", "trayItem"}, {"id", "3"}}, Json{{"type", "teleport"}}, Json("move")}) {
    EXPECT_EQ(gesture(bad).status(), Status::error) << bad.dump();
  }

  EXPECT_TRUE(gesture({{"type", "trayRightClick"}}).ok());
  EXPECT_TRUE(gesture({{"type", "trayItem"}, {"id", 42}}).ok());
  // A right click gives two events, down and up, and the menu item gives one. The exact count of
  // three also shows that the rejected tray item sent nothing.
  ASSERT_TRUE(pump([&] { return tray.size() == 3; }));
  EXPECT_EQ(tray[0], (Json{{"event", "rightMouseDown"}}));
  EXPECT_EQ(tray[1], (Json{{"event", "rightMouseUp"}}));
  EXPECT_EQ(tray[2], (Json{{"event", "menuItemClick"}, {"id", 42}}));

  // The model the page draws follows: hidden leaves only the strip, a restore shows the window again.
  call(channels->invoke(runner::kWindowPlugin, "hide", nullptr, 2s));
  ASSERT_TRUE(pump([&] { return models.back()["window"]["visible"] == false; }));
  // The restore is asked of the proxy service and not of the window plugin, so this also covers
  // the way from that service to the modelled window.
  call(proxy->restoreWindow());
  ASSERT_TRUE(pump([&] { return models.back()["window"]["visible"] == true; }));
  call(channels->invoke(runner::kTrayPlugin, "popUpContextMenu", nullptr, 2s));
  ASSERT_TRUE(pump([&] { return models.back()["tray"]["menuOpen"] == true; }));
  // The display was set to 1000 by 800 by the first gesture; less the strip of 40, the visible
  // part is 1000 by 760.
  EXPECT_EQ(models.back()["display"]["visible"], (runner::Rect{0, 0, 1000, 760}.toJson()));
}

}  // namespace
}  // namespace zvk::standin
