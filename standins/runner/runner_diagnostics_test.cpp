// The troubleshooter's diagnostic methods of the stand-in runner, called the
// way the app calls them (ProxyServiceChannel::diagnostic across the C
// boundary): real answers about loopback, ports, the core file, a left-over
// core and probe cores; the pretend Windows state and its scripts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "core/async/spawn.h"
#include "core/crypto/base64.h"
#include "core/store/test_dir.h"
#include "proxy_service.h"
#include "runner/host_channels.h"
#include "runner/proxy_service_channel.h"
#include "runner_test_support.h"
#include "testing/loopback_peers.h"

namespace zvk::standin {
namespace {

using namespace std::chrono_literals;
using runner::CallResult;
using runner::ProxyServiceChannel;
using testing::freePort;

class RunnerDiagnostics : public ::testing::Test {
 protected:
  void SetUp() override {
    // A copy of the core of its own, so that the test can change or remove it.
    std::filesystem::copy_file(ZVK_STANDIN_CORE_PROGRAM, corePath);
    runDir = std::make_unique<RunDirectory>(dir.file("run"));
    host = std::make_unique<RunnerHost>(runnerLoop);
    ProxyServiceOptions options;
    options.coreProgram = corePath;
    service = std::make_unique<ProxyServiceStandin>(*host, *runDir, options);
    channels = std::make_unique<runner::HostChannels>(appIo.get_executor(), host->host());
    proxy = std::make_unique<ProxyServiceChannel>(*channels);
    // The thread starts last, so the host and the service are fully built before the loop runs any
    // handler.
    serving = std::thread([this] { runnerLoop.run(); });
  }
  // The order matters. The probe is stopped while the runner's loop can still answer; then the
  // channels go, and only then is the loop released and stopped. The join must come before the
  // fixture is destroyed, because destroying a joinable std::thread ends the program. The probe
  // call's result is ignored, as many tests never start one.
  void TearDown() override {
    call("diagProbeStop", {{"lease", 1}});
    channels.reset();
    work.reset();
    runnerLoop.stop();
    serving.join();
  }

  // Hands back the raw result, so a test can look at a failure as well as an answer. Nothing else
  // runs appIo, so the coroutine advances only inside runToEnd; the 20s is passed along with each
  // question.
  CallResult call(const std::string& method, Json argument = nullptr) {
    return core::runToEnd(appIo, proxy->diagnostic(method, std::move(argument), 20s));
  }
  // For questions that must succeed. A refusal such as {"reason": "probe_busy"} also comes through
  // here, because it is an ordinary answer and not an error.
  Json value(const std::string& method, Json argument = nullptr) {
    const auto result = call(method, std::move(argument));
    EXPECT_TRUE(result.ok()) << method << ": " << result.describe();
    return result.value();
  }
  // A runner.diag command, handed over on the runner's loop as the command-line socket does.
  Json command(const Json& argument) {
    // The handler captures `answer` and `argument` by reference; both outlive it because get()
    // blocks until the handler has set the value. Calling this from the runner's loop itself would
    // wait forever.
    std::promise<CallResult> answer;
    asio::post(runnerLoop, [&] { answer.set_value(*service->command("runner.diag", argument)); });
    return answer.get_future().get().value();
  }

  // Members are built from top to bottom and destroyed in reverse: corePath needs `dir` first, and
  // the loops must outlive the objects built on them.
  core::testing::TestDir dir;
  std::string corePath = dir.file("zevkarosox64");
  asio::io_context runnerLoop;
  // Keeps run() from returning while the loop has nothing to do between two calls; TearDown
  // releases it.
  asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(runnerLoop);
  std::unique_ptr<RunDirectory> runDir;
  std::unique_ptr<RunnerHost> host;
  std::unique_ptr<ProxyServiceStandin> service;
  asio::io_context appIo;
  std::unique_ptr<runner::HostChannels> channels;
  std::unique_ptr<ProxyServiceChannel> proxy;
  std::thread serving;
};

TEST_F(RunnerDiagnostics, LoopbackAndPortsAreAnsweredForReal) {
  asio::io_context io;
  // Port 0 lets the system choose the port. The acceptor stays open for the whole test, so `open`
  // takes connections throughout, while nothing listens on `closed`.
  asio::ip::tcp::acceptor listening(io, {asio::ip::address_v4::loopback(), 0});
  const int open = listening.local_endpoint().port();
  const int closed = freePort();

  EXPECT_EQ(value("diagLoopback"), 0);
  const Json ports = value("diagCorePorts", {{"control", open}, {"mixed", closed}});
  // The port with a listener gives 0 and the one without gives 10061. "running" stays false
  // although something accepts on the control port, so a listener alone does not count as the
  // core.
  EXPECT_EQ(ports, (Json{{"control", 0}, {"running", false}, {"mixed", 10061}}));
  EXPECT_FALSE(value("diagCorePorts", {{"control", closed}}).contains("mixed"));  // asked for the control port only

  const Json ephemeral = value("diagEphemeralPort");
  ASSERT_TRUE(ephemeral.is_number_integer());
  EXPECT_GT(ephemeral.get<int>(), 0);
  // The ports passed in are the ones to avoid: the answer may be neither the control port just
  // chosen nor the one in use.
  const Json free = value("diagFreePort", {{"control", ephemeral}, {"mixed", open}});
  ASSERT_TRUE(free.is_number_integer());
  EXPECT_NE(free, ephemeral);
  EXPECT_NE(free, open);

  // Another program on the mixed port; a reserved range (only scripted here) comes first.
  EXPECT_EQ(value("diagPorts", {{"mixed", open}, {"control", closed}}),
            (Json{{"occupied", true}, {"reserved", false}, {"port", open}}));
  EXPECT_EQ(value("diagPorts", {{"mixed", closed}, {"control", closed}})["occupied"], false);
  // A range is a pair of first and last port; this one covers the single port `closed`.
  command({{"reservedPorts", Json::array({Json::array({closed, closed})})}});
  // The mixed port decides before the control port. Here it is occupied, and that wins although
  // the control port lies in the reserved range; in the next check the mixed port is reserved, and
  // that wins over an occupied control port.
  EXPECT_EQ(value("diagPorts", {{"mixed", open}, {"control", closed}})["occupied"], true);
  EXPECT_EQ(value("diagPorts", {{"mixed", closed}, {"control", open}}),
            (Json{{"occupied", false}, {"reserved", true}, {"port", closed}}));
}

TEST_F(RunnerDiagnostics, TheCoreFileAsInstalledChangedOrMissing) {
  const auto size = static_cast<std::int64_t>(std::filesystem::file_size(corePath));
  EXPECT_EQ(value("diagCore"), (Json{{"state", "ok"}, {"size", size}, {"expectedSize", size}}));
  EXPECT_EQ(value("diagCoreFileError"), 0);
  // The temporary stream closes at the end of the statement, so the extra byte is on disk before
  // the next question. The size then reads one more than before, while expectedSize stays at the
  // installed size.
  std::ofstream(corePath, std::ios::app) << "x";
  EXPECT_EQ(value("diagCore"), (Json{{"state", "changed"}, {"size", size + 1}, {"expectedSize", size}}));
  std::filesystem::remove(corePath);
  // A missing file has no "size" key at all, rather than a size of 0.
  EXPECT_EQ(value("diagCore"), (Json{{"state", "missing"}, {"expectedSize", size}}));
  EXPECT_EQ(value("diagCoreFileError"), 2);
  command({{"script", {{"diagCoreFileError", 32}}}});  // held by another process: only Windows says so
  // The file is still missing, which gave 2 above, so a scripted answer takes precedence over the
  // real one.
  EXPECT_EQ(value("diagCoreFileError"), 32);
}

TEST_F(RunnerDiagnostics, AProbeCoreRunsWithItsOwnPortsSecretAndSelector) {
  const int control = value("diagEphemeralPort").get<int>();
  const int mixed = value("diagFreePort", {{"control", control}}).get<int>();
  const std::string secret(48, 'a');
  const Json outbounds = Json::array({Json{{"type", "direct"}, {"tag", "current_trojan"}}});
  const Json started = value("diagProbeStart", {{"port", control}, {"mixed", mixed}, {"secret", secret},
                                                {"outbounds", outbounds}, {"selectorTarget", "current_trojan"}});
  ASSERT_EQ(started, (Json{{"lease", 1}}));
  EXPECT_EQ(value("diagProbeLocalPorts", {{"lease", 1}}), (Json{{"control", 0}, {"mixed", 0}}));
  // Its controller wants the secret and holds the selector on "diag_direct".
  EXPECT_EQ(standins::testing::statusOf(standins::testing::controllerRequest(control, "/version", secret)), 200);
  EXPECT_EQ(standins::testing::statusOf(standins::testing::controllerRequest(control, "/version", "wrong")), 401);
  const auto selector = standins::testing::controllerRequest(control, "/proxies/diag_selector", secret);
  EXPECT_EQ(Json::parse(standins::testing::bodyOf(selector), nullptr, false).value("now", ""), "diag_direct");
  // The probe's own ports are not "another program".
  EXPECT_EQ(value("diagPorts", {{"mixed", mixed}, {"control", control}})["occupied"], false);

  // One probe runs at a time: a second start is turned away even though it asks for a different
  // port.
  const Json again = value("diagProbeStart", {{"port", freePort()}, {"secret", secret}, {"outbounds", outbounds}});
  EXPECT_EQ(again, (Json{{"reason", "probe_busy"}}));
  EXPECT_TRUE(value("diagProbeStop", {{"lease", 1}}).is_null());
  // Asking about a lease that has ended gives an empty object, not an error.
  EXPECT_EQ(value("diagProbeLocalPorts", {{"lease", 1}}), Json::object());
  EXPECT_EQ(value("diagCorePorts", {{"control", control}})["control"], 10061);
  EXPECT_FALSE(std::filesystem::exists(runDir->file("diag_probe_1.json")));  // it held the secret

  // Routed by user: the outbound's tag as the name and the secret as the password.
  const int userMixed = freePort();
  // The control port can be used again because the first probe has let go of it. Lease numbers are
  // not reused, so this one is 2.
  const Json byUser = value("diagProbeStart", {{"port", control}, {"mixed", userMixed}, {"secret", secret},
                                               {"outbounds", outbounds}, {"routeByUser", true}});
  ASSERT_EQ(byUser, (Json{{"lease", 2}}));
  standins::testing::EchoServer echo;
  // Sends the request to the mixed port as to an HTTP proxy, with the full address in the request
  // line. The credentials are the Base64 form of "name:password".
  const auto fetch = [&](const std::string& credentials) {
    return standins::testing::roundTrip(userMixed, "GET http://127.0.0.1:" + std::to_string(echo.port()) +
                                                       "/ HTTP/1.1\r\nHost: x\r\nProxy-Authorization: Basic " +
                                                       credentials + "\r\n\r\n");
  };
  EXPECT_EQ(standins::testing::bodyOf(fetch(core::crypto::base64Encode(core::crypto::asBytes("current_trojan:" + secret)))),
            "127.0.0.1");
  // The right name with a wrong password is refused by the proxy itself with 407.
  EXPECT_EQ(standins::testing::statusOf(fetch(core::crypto::base64Encode(core::crypto::asBytes("current_trojan:x")))), 407);
  // The probe must end here, or the starts below could be answered with "probe_busy" instead of
  // their own reasons.
  value("diagProbeStop", {{"lease", 2}});

  struct Case {
    const char* what;
    Json argument;
    const char* reason;
  };
  const int port = freePort();
  const Case refusals[] = {
      {"an outbound the core refuses", {{"port", port}, {"secret", secret}, {"outbounds", Json::array({Json{{"type", "x"}, {"tag", "t"}}})}},
       "invalid_config"},
      {"no port", {{"port", 0}, {"secret", secret}, {"outbounds", outbounds}}, "port_unavailable"},
      {"the same port twice", {{"port", port}, {"mixed", port}, {"secret", secret}, {"outbounds", outbounds}}, "port_unavailable"},
      {"no secret", {{"port", port}, {"outbounds", outbounds}}, "invalid_config"},
  };
  for (const auto& c : refusals) EXPECT_EQ(value("diagProbeStart", c.argument), (Json{{"reason", c.reason}})) << c.what;
  command({{"directAddress", nullptr}});
  EXPECT_EQ(value("diagProbeStart", {{"port", port}, {"secret", secret}, {"outbounds", outbounds}, {"bypassTun", true}}),
            (Json{{"reason", "no_direct_adapter"}}));
}

TEST_F(RunnerDiagnostics, ALeftOverCoreIsFoundAndEnded) {
  EXPECT_EQ(value("diagFindResidualCore"), 0);
  // A core of an earlier run: its own directory, not the runner's.
  const auto config = dir.file("old.json");
  std::ofstream(config) << testing::coreConfig(freePort(), freePort()).dump();
  std::filesystem::create_directories(dir.file("old"));
  pid_t old = testing::spawnWith({corePath, "run", "-c", config, "-D", dir.file("old")}, {}, nullptr);
  // Must stop the test on failure: waitpid and kill give 0 and negative process numbers a special
  // meaning.
  ASSERT_GT(old, 0);
  const Json ticket = value("diagFindResidualCore");
  ASSERT_TRUE(ticket.is_number_integer());
  EXPECT_GE(ticket.get<int>(), 1);
  EXPECT_EQ(value("diagFindResidualCore"), ticket);  // the same process, the same ticket
  // An unknown ticket ends nothing; the next call still finds the process to stop.
  EXPECT_EQ(value("diagStopResidualCore", {{"ticket", ticket.get<int>() + 1}}), false);
  EXPECT_EQ(value("diagStopResidualCore", {{"ticket", ticket}}), true);
  ::waitpid(old, nullptr, 0);
  // Signal 0 only asks whether the process exists. The waitpid before it is needed because an
  // ended child that has not been collected still counts as existing.
  EXPECT_NE(::kill(old, 0), 0);
  EXPECT_EQ(value("diagFindResidualCore"), 0);
}

TEST_F(RunnerDiagnostics, TheSystemProxyIsAPretendSettingThatFixesChangeAndUndo) {
  // The same setting is named differently depending on expectOurs: with nothing set it is "off" or
  // "missing", and with a foreign server "external" or "conflict".
  const auto proxyState = [&](int mixed, bool expectOurs) {
    return value("diagSystemProxy", {{"mixed", mixed}, {"expectOurs", expectOurs}});
  };
  EXPECT_EQ(proxyState(7890, false), "off");
  EXPECT_EQ(proxyState(7890, true), "missing");
  command({{"systemProxy", {{"enabled", true}, {"server", "10.1.1.1:3128"}}}});
  EXPECT_EQ(proxyState(7890, false), "external");
  EXPECT_EQ(proxyState(7890, true), "conflict");

  const Json ticket = value("diagFixProxy", {{"mixed", 7890}, {"expectOurs", true}});
  ASSERT_EQ(ticket, 1);
  EXPECT_EQ(proxyState(7890, true), "ours");
  EXPECT_EQ(value("diagUpdateProxyUndo", {{"ticket", ticket}, {"mixed", 7891}}), true);
  EXPECT_EQ(proxyState(7891, true), "ours");
  EXPECT_EQ(value("diagUndoProxy", {{"ticket", ticket}}), true);
  EXPECT_EQ(proxyState(7891, true), "conflict");  // what was there before the fix
  // A ticket can be undone once; the second try changes nothing and says false.
  EXPECT_EQ(value("diagUndoProxy", {{"ticket", ticket}}), false);
  // Without a usable port no fix is made, and 0 stands for no ticket.
  EXPECT_EQ(value("diagFixProxy", {{"mixed", 0}, {"expectOurs", true}}), 0);
}

TEST_F(RunnerDiagnostics, ACoreInSystemProxyModeHoldsTheSystemProxyUntilItStops) {
  const int mixed = freePort(), controller = freePort();
  // Writes the configuration to the run directory and sends the same text in the request. The
  // lambda returns nothing because ASSERT_EQ needs a void function.
  const auto start = [&](int proxyMode) {
    const auto config = testing::coreConfig(mixed, controller);
    const auto path = dir.file("run/psox_config.json");
    std::ofstream(path) << config.dump();
    const Json request = {{"configPath", path}, {"configJson", config.dump()}, {"proxyMode", proxyMode},
                          {"enableTun", false}, {"localPort", mixed}};
    const auto started = core::runToEnd(appIo, proxy->startVpn(request, false));
    ASSERT_EQ(started.value()["state"], "ready") << started.describe();
  };
  const auto stop = [&] { EXPECT_EQ(core::runToEnd(appIo, proxy->stopVpn()).value(), true); };
  const auto proxyState = [&](bool expectOurs) {
    return value("diagSystemProxy", {{"mixed", mixed}, {"expectOurs", expectOurs}});
  };
  command({{"systemProxy", {{"enabled", true}, {"server", "10.1.1.1:3128"}}}});
  start(1);
  EXPECT_EQ(proxyState(true), "ours");
  stop();
  EXPECT_EQ(proxyState(false), "external");  // what was there before the connection

  start(4);  // mode 4 leaves the system alone
  // The foreign server set above is still in place, so expecting our own setting reads as a
  // conflict.
  EXPECT_EQ(proxyState(true), "conflict");
  stop();

  // A setting changed while connected (another program, a test) stays as it was left.
  start(2);
  command({{"systemProxy", {{"enabled", false}, {"server", ""}}}});
  EXPECT_EQ(proxyState(true), "missing");
  stop();
  EXPECT_EQ(proxyState(false), "off");
}

TEST_F(RunnerDiagnostics, WhatOnlyWindowsKnowsHasACleanMachinesAnswersAndScripts) {
  struct Case {
    const char* method;
    Json plain;     // a clean machine
    Json scripted;  // what a test can make it say
  };
  const Case cases[] = {
      {"diagSoftware", Json::array(), Json::array({"360", "clash"})},
      {"diagTun", Json{{"driver", true}, {"conflict", false}}, Json{{"driver", false}, {"conflict", true}}},
      {"diagDirectAddress", "127.0.0.1", nullptr},
      {"diagWinsockReset", "ok", "cancelled"},
      {"diagOpenTime", true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(value(c.method), c.plain) << c.method;
    // A null here means there is no scripted answer to try; the direct address is changed by its
    // own command below.
    if (c.scripted.is_null()) continue;
    command({{"script", {{c.method, c.scripted}}}});
    EXPECT_EQ(value(c.method), c.scripted) << c.method;
  }
  command({{"directAddress", nullptr}});
  EXPECT_TRUE(value("diagDirectAddress").is_null());
  // A script holding an "error" object makes the call itself fail with that code, which is why it
  // is asked with `call` and not `value`.
  command({{"script", {{"diagTun", {{"error", {{"code", "tun_unreadable"}, {"message", "no driver store"}}}}}}}});
  const auto failed = call("diagTun");
  EXPECT_EQ(failed.status(), CallResult::Status::error);
  EXPECT_EQ(failed.error().code, "tun_unreadable");

  // The fixes asked for are recorded; clear starts the machine anew.
  const Json state = command(Json::object());
  // Only diagWinsockReset and diagOpenTime are recorded, twice each, making 4. Questions such as
  // diagSoftware leave no entry, so the first entry is the Winsock reset, following the order of
  // the table.
  ASSERT_EQ(state["calls"].size(), 4u);  // each asked twice: plainly and scripted
  EXPECT_EQ(state["calls"][0]["method"], "diagWinsockReset");
  EXPECT_EQ(command({{"clear", true}})["scripts"], Json::object());
  EXPECT_EQ(value("diagSoftware"), Json::array());
}

}  // namespace
}  // namespace zvk::standin
