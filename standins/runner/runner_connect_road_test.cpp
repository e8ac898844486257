// The client's connect road end to end: the app library runs ProxyService
// inside the zevkaro-runner process, which starts the stand-in core (or has
// zevkarocoresvc start it for TUN); Debian's trojan servers are the nodes.
// The test steers the app through the runner's command-line socket and looks
// at the result from outside: the mixed port, the controller, the nodes' logs
// and the process table.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "cli_socket.h"
#include "core/store/test_dir.h"
#include "psox/config_builder.h"
#include "psox/exit/controller_client.h"
#include "runner_test_support.h"
#include "testing/loopback_peers.h"
#include "trojan/trojan_node.h"

namespace zvk::standin {
namespace {

namespace fs = std::filesystem;
namespace peers = standins::testing;
using namespace std::chrono_literals;

using testing::coresUnder;
using testing::stopProcess;

pid_t spawn(std::vector<std::string> args, const std::vector<std::string>& extraEnv, const fs::path& output) {
  return testing::spawnLogged(std::move(args), extraEnv, output);
}

class RunnerConnectRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::canonical(dir.path());
    runDir = root / "run";
    settings["nodeCustomMixedPort"] = peers::freePort();  // never the fixed default: other tests run beside this one
  }
  void TearDown() override {
    stopProcess(runner);
    stopProcess(service);
  }

  // The runner with the connect app, as `program` (the runner itself unless a TUN layout names its copy).
  void startRunner(std::vector<std::string> extraArgs = {}, std::string program = ZVK_RUNNER_PROGRAM) {
    Json nodes = Json::array({hk.nodeRecord(11, "HK 01"), jp.nodeRecord(12, "JP 02")});
    for (const auto& node : moreNodes) nodes.push_back(node);
    const Json setup = {{"nodeGroupList", Json::array({{{"name", "演示线路"}, {"node_list", nodes}}})},
                        {"selectedNode", hk.nodeRecord(11, "HK 01")},
                        {"proxyMode", proxyMode},
                        {"settings", settings},
                        {"selfHeal", selfHeal},
                        {"checks", checks}};
    std::vector<std::string> args{program, "--app", ZVK_RUNNER_CONNECT_APP, "--run-dir", runDir.string(), "--browser", "none"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    std::vector<std::string> env{"ZVK_CONNECT_APP=" + setup.dump(), "SSL_CERT_FILE=" + authority.caFile().string()};
    env.insert(env.end(), runnerEnv.begin(), runnerEnv.end());
    runner = spawn(args, env, root / "runner.out");
    ASSERT_GT(runner, 0);
    ASSERT_TRUE(testing::eventually([&] {
      try {
        return cliCall((runDir / "cli.sock").string(), "status", nullptr).value("ok", false);
      } catch (const std::exception&) {
        return false;
      }
    })) << output();
  }
  // Runs the runner with a faults file of the proxy service's methods.
  void startRunnerWithFaults(const Json& proxyServiceFaults) {
    std::ofstream(root / "faults.json") << Json{{"proxy_service", proxyServiceFaults}}.dump();
    startRunner({"--faults", (root / "faults.json").string()});
  }

  // The application's own seams (self-heal, the core watch, reports), the data-plane probe kept on loopback.
  void useAppSeams() {
    selfHeal = true;
    settings["dataPlaneDnsHost"] = "localhost";
    settings["dataPlaneDomesticProbe"] = "127.0.0.1:1";
    settings["dataPlaneOverseasProbe"] = "127.0.0.1:1";
  }

  Json cli(const std::string& method, const Json& argument = nullptr) {
    const auto answer = cliCall((runDir / "cli.sock").string(), method, argument);
    EXPECT_TRUE(answer.value("ok", false)) << method << ": " << answer.dump();
    return answer.value("reply", Json());
  }
  Json status() { return cli("status"); }
  bool logged(const std::string& text) { return cli("logged", text) == true; }
  // Connects and waits for the road's answer (true, false or null).
  Json connect(std::chrono::milliseconds limit = 60s) {
    EXPECT_EQ(cli("connect"), true);
    Json last;
    EXPECT_TRUE(testing::eventually([&] {
      last = status();
      return !last["connecting"].get<bool>();
    }, limit)) << last.dump();
    return last;
  }
  std::string output() const { return testing::readFile(root / "runner.out"); }

  int mixedPort() { return status().value("mixedPort", 0); }
  // The core's delay test through the main selector: it goes through the node the selector holds.
  int probeThroughSelector() {
    const auto s = status();
    const auto target = psox::ControllerClient::delayTarget(
        "trojan-out", "timeout=3000&url=" + psox::ControllerClient::encode("http://" + destination() + "/"));
    return peers::statusOf(peers::controllerRequest(s["controllerPort"], target, s["secret"].get<std::string>()));
  }
  std::string destination() const { return "127.0.0.1:" + std::to_string(echo.port()); }
  std::string fetch() { return peers::bodyOf(peers::fetchThrough(mixedPort(), "127.0.0.1", echo.port(), 5s)); }

  core::testing::TestDir dir;
  fs::path root, runDir;
  Json settings = Json::object();
  int proxyMode = 3;
  bool selfHeal = false;  // the application's own seams: self-heal, the network watch, reports
  Json moreNodes = Json::array();  // node records after HK 01 and JP 02
  Json checks = Json::object();    // self-heal's connectivity-check URLs
  std::vector<std::string> runnerEnv;  // more of the runner's environment
  standins::TrojanAuthority authority{fs::path(dir.path()) / "nodes"};
  standins::TrojanNode hk{authority, {"127.0.0.5", "hk-password", "hk.node.test"}};
  standins::TrojanNode jp{authority, {"127.0.0.6", "jp-password", "jp.node.test"}};
  peers::EchoServer echo;
  pid_t runner = -1;
  pid_t service = -1;
};

TEST_F(RunnerConnectRoad, ConnectsSwitchesReloadsRestartsChangesModeAndStops) {
  startRunner();
  EXPECT_EQ(status()["state"], "disconnected");
  auto s = connect();
  ASSERT_EQ(s["connectResult"], true) << s.dump() << output();
  EXPECT_EQ(s["state"], "connected");
  EXPECT_TRUE(logged("(reason=port_ready)")) << "connected by the local port";
  const auto cores = coresUnder(runner);
  ASSERT_EQ(cores.size(), 1u) << "the runner runs one core";
  EXPECT_EQ(testing::inheritedDescriptors(runner, cores.front()), std::vector<std::string>{})
      << "the core holds the runner's sockets (the page's listener and connections among them)";

  // A web server through the mixed port (loopback goes direct), and the selected node through the selector.
  EXPECT_EQ(fetch(), "127.0.0.1");
  EXPECT_EQ(probeThroughSelector(), 200);
  EXPECT_TRUE(hk.carried(destination())) << hk.log();
  EXPECT_FALSE(jp.carried(destination()));

  // The controller of the runner's core answers only with the session's secret.
  const int controller = s["controllerPort"];
  ASSERT_TRUE(s["secret"].is_string());
  EXPECT_EQ(s["secret"].get<std::string>().size(), 64u);
  EXPECT_EQ(peers::statusOf(peers::controllerRequest(controller, "/version", std::nullopt)), 401);
  EXPECT_EQ(peers::statusOf(peers::controllerRequest(controller, "/version", std::string(64, '0'))), 401);
  EXPECT_EQ(peers::statusOf(peers::controllerRequest(controller, "/version", s["secret"].get<std::string>())), 200);

  // Another node while connected: the running core's selector, the same core, and the other node carries.
  const auto switched = cli("select", jp.nodeRecord(12, "JP 02"));
  EXPECT_EQ(switched["handled"], true) << switched.dump();
  EXPECT_TRUE(logged("(reason=selector_switch_done)"));
  EXPECT_EQ(coresUnder(runner), cores);
  EXPECT_EQ(probeThroughSelector(), 200);
  EXPECT_TRUE(jp.carried(destination())) << jp.log();

  // A silent reload, a full restart and a mode change each end connected with a working core.
  EXPECT_EQ(cli("reload", "config_sync"), true);
  EXPECT_TRUE(logged("(reason=reload_proxy:config_sync)"));
  EXPECT_EQ(status()["state"], "connected");
  EXPECT_EQ(fetch(), "127.0.0.1");
  cli("restart");
  EXPECT_EQ(status()["state"], "connected");
  EXPECT_EQ(probeThroughSelector(), 200);
  EXPECT_EQ(cli("mode", 1), 1);
  EXPECT_EQ(status()["state"], "connected");
  EXPECT_EQ(fetch(), "127.0.0.1");
  EXPECT_EQ(coresUnder(runner).size(), 1u);
  const auto timing = testing::readFile(runDir / "startup_timing.log");
  EXPECT_NE(timing.find("reloadProxy state=ready"), std::string::npos) << timing;

  const int mixed = mixedPort();
  EXPECT_EQ(cli("disconnect"), true);
  EXPECT_EQ(status()["state"], "disconnected");
  EXPECT_TRUE(coresUnder(runner).empty()) << "no core runs after a stop";
  EXPECT_EQ(peers::roundTrip(mixed, "GET / HTTP/1.1\r\n\r\n"), "");
}

TEST_F(RunnerConnectRoad, APortTakenBeforeTheStartIsRePickedWithinTheSamePress) {
  asio::io_context io;
  asio::ip::tcp::acceptor taken(io, {asio::ip::address_v4::loopback(), 0});
  settings["nodeCustomMixedPort"] = taken.local_endpoint().port();
  startRunner();
  const auto s = connect();
  ASSERT_EQ(s["connectResult"], true) << s.dump() << output();
  EXPECT_TRUE(logged("强制随机重选端口 (第1次)"));
  EXPECT_NE(s["mixedPort"], taken.local_endpoint().port());
  EXPECT_TRUE(s["toasts"].empty()) << s.dump();
  EXPECT_EQ(coresUnder(runner).size(), 1u);
  EXPECT_EQ(fetch(), "127.0.0.1");
}

// The core watch of the application's own seams.
class RunnerCoreWatch : public RunnerConnectRoad {
 protected:
  void SetUp() override {
    RunnerConnectRoad::SetUp();
    useAppSeams();
  }
  using Clock = std::chrono::steady_clock;
  static double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }
  bool carries() {
    try {
      return fetch() == "127.0.0.1";
    } catch (const std::exception&) {
      return false;
    }
  }
  // After a fault at `t`: seconds until the state left connected, and until traffic flowed again.
  std::pair<double, double> recovery(Clock::time_point t, std::chrono::seconds limit) {
    double left = -1, back = -1;
    EXPECT_TRUE(testing::eventually([&] {
      if (left < 0 && status()["state"] != "connected") left = secondsSince(t);
      if (left >= 0 && status()["state"] == "connected" && carries()) back = secondsSince(t);
      return back >= 0;
    }, limit)) << output();
    return {left, back};
  }
};

TEST_F(RunnerCoreWatch, AKilledOrHungCoreIsNoticedAndCarriesAgainInTime) {
  struct Case {
    const char* name;
    int signal;  // SIGSTOP: it holds its ports and answers nothing
    double leaveLimit, backLimit;
    const char* logLine;
  };
  const Case cases[] = {
      {"killed", SIGKILL, 5.0, 10.0, "core watch: core lost (core_exited), starting it again"},
      {"hung", SIGSTOP, 5.0, 15.0, "core watch: core lost (core_unresponsive), starting it again"},
  };
  startRunner();
  ASSERT_EQ(connect()["connectResult"], true) << output();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto cores = coresUnder(runner);
    ASSERT_EQ(cores.size(), 1u);
    const auto fault = Clock::now();
    ASSERT_EQ(::kill(cores[0], c.signal), 0);
    const auto [left, back] = recovery(fault, 60s);
    EXPECT_GE(left, 0);
    // Nothing passes from the fault on, so this is how long the state read connected while nothing passed.
    EXPECT_LE(left, c.leaveLimit);
    EXPECT_LE(back, c.backLimit);
    std::printf("%s core: read connected for %.1f s while nothing passed, carried again after %.1f s\n", c.name, left, back);
    EXPECT_TRUE(logged(c.logLine));
    EXPECT_EQ(coresUnder(runner).size(), 1u) << "the lost core is gone";
  }
}

TEST_F(RunnerCoreWatch, TwentyKillsInARowNeverLeaveTwoCoresOrConnectedWhileThePortRefuses) {
  startRunner();
  ASSERT_EQ(connect()["connectResult"], true) << output();
  for (int kill = 0; kill < 20; ++kill) {
    SCOPED_TRACE(kill);
    const auto cores = coresUnder(runner);
    ASSERT_EQ(cores.size(), 1u);
    ::kill(cores[0], SIGKILL);
    std::optional<Clock::time_point> refusedWhileConnected;
    double longest = 0;
    ASSERT_TRUE(testing::eventually([&] {
      EXPECT_LE(coresUnder(runner).size(), 1u) << "two cores";
      const bool connected = status()["state"] == "connected";
      const bool flows = carries();
      if (connected && !flows) {
        if (!refusedWhileConnected) refusedWhileConnected = Clock::now();
        longest = std::max(longest, secondsSince(*refusedWhileConnected));
      } else {
        refusedWhileConnected.reset();
      }
      return connected && flows;
    }, 30s)) << output();
    EXPECT_LE(longest, 5.0) << "connected while the mixed port refused";
  }
}

TEST_F(RunnerCoreWatch, AStartReadyWhoseCoreClosesAtOnceEndsSayingWhy) {
  // Every core exits at once, its mixed port never open (a core that merely exits
  // soon after it listens may still be listening when the client looks, under
  // load); the runner's reply is ready whichever way its own readiness check
  // went, so the client hears ready from a dead core.
  runnerEnv.push_back(R"(ZVK_STANDIN_CORE_FAULTS={"exit_after_s": 0, "closed_inbounds": true})");
  startRunnerWithFaults(
      {{"startVPN", {{"reply_fields", {{"state", "ready"}, {"reason", "ok"}, {"api_ready", true}, {"process_alive", true}}}}}});
  const auto s = connect();
  EXPECT_EQ(s["connectResult"], false) << s.dump() << output();
  EXPECT_EQ(s["state"], "disconnected");
  EXPECT_EQ(s["failureDetail"], "core_exited_after_start");
  EXPECT_EQ(s["toasts"], Json::array({"加速核心启动后随即退出，连接没有建立。请重新连接；仍不行请打开连接排障。"})) << s.dump();
  EXPECT_TRUE(coresUnder(runner).empty());
}

// Three nodes of the main selector; the selected node's server is stopped (it
// accepts TCP and answers nothing). The data-plane round (every 60 s) finds the
// tunnel dead, the route watch's check confirms it through the controller, and
// the failover session's backup step moves the main selector to a live node. The page is "127.1": a name to the core,
// which under the loopback rule looks up no name but localhost's, so it reaches
// the page only through a node, whose resolver reads the name as 127.0.0.1.
// The self-heal checks fetch the same page. Every direct dial is a line of the
// core's log.
class RunnerDeadNode : public RunnerCoreWatch {
 protected:
  void SetUp() override {
    RunnerCoreWatch::SetUp();
    moreNodes.push_back(sg.nodeRecord(13, "SG 03"));
    settings["nodeLogLevel"] = "info";
    // The network answers, only the tunnel fails.
    settings["dataPlaneDomesticProbe"] = destination();
    settings["dataPlaneOverseasProbe"] = destination();
    checks = {{"connectivityCheck", pageUrl("/generate_204")}, {"secondaryCheck", pageUrl("/generate_204")}};
    runnerEnv.push_back("ZVK_LOOPBACK_ONLY=1");
  }
  void TearDown() override {
    hk.resume();
    RunnerCoreWatch::TearDown();
  }
  static constexpr const char* kPage = "127.1";
  std::string page() const { return std::string(kPage) + ":" + std::to_string(echo.port()); }
  std::string pageUrl(const std::string& path) const { return "http://" + page() + path; }
  bool pagePasses() {
    try {
      return peers::bodyOf(peers::fetchThrough(mixedPort(), kPage, echo.port(), 5s)) == "127.0.0.1";
    } catch (const std::exception&) {
      return false;
    }
  }
  std::string selectorNow() {
    const auto s = status();
    if (!s["controllerPort"].is_number() || !s["secret"].is_string()) return "";
    const auto answer = peers::controllerRequest(s["controllerPort"], "/proxies/trojan-out", s["secret"].get<std::string>());
    const auto json = Json::parse(peers::bodyOf(answer), nullptr, false);
    return json.is_object() ? json.value("now", "") : "";
  }
  std::size_t requestsCarried(const standins::TrojanNode& node) const {
    const auto log = node.log(), line = "requested connection to " + page();
    std::size_t n = 0;
    for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
    return n;
  }
  std::string coreLog() const { return testing::readFile(runDir / "psox_output.log"); }

  standins::TrojanNode sg{authority, {"127.0.0.9", "sg-password", "sg.node.test"}};
};

TEST_F(RunnerDeadNode, TheMainRouteMovesToALiveNodeTheSelectorNamesAndNothingGoesDirect) {
  startRunner();
  ASSERT_EQ(connect()["connectResult"], true) << output();
  ASSERT_TRUE(pagePasses()) << coreLog();
  ASSERT_EQ(requestsCarried(hk), 1u) << "the page passed other than through the selected node";
  const auto deadTag = selectorNow();
  ASSERT_EQ(psox::ProxySoxConfigBuilder::parseNodeIdFromOutboundTag(deadTag), 11) << deadTag;

  hk.pause();
  const auto fault = Clock::now();
  std::string now;
  ASSERT_TRUE(testing::eventually([&] {
    now = selectorNow();
    return !now.empty() && now != deadTag && pagePasses();
  }, 150s)) << "the selector holds " << now << "\n" << cli("logs", "").dump(1) << "\ncore log:\n" << coreLog() << "\nhk:\n" << hk.log();
  const double moved = secondsSince(fault);

  // One more request: the node the selector names carries it, and only that node.
  const std::size_t hkBefore = requestsCarried(hk), jpBefore = requestsCarried(jp), sgBefore = requestsCarried(sg);
  ASSERT_TRUE(pagePasses());
  const standins::TrojanNode* carrier = nullptr;
  ASSERT_TRUE(testing::eventually([&] {
    if (requestsCarried(jp) > jpBefore) carrier = &jp;
    if (requestsCarried(sg) > sgBefore) carrier = &sg;
    return carrier != nullptr;
  })) << jp.log() << sg.log();
  const auto carrierId = carrier == &jp ? 12 : 13;
  EXPECT_EQ(carrier == &jp ? requestsCarried(sg) : requestsCarried(jp), carrier == &jp ? sgBefore : jpBefore);
  EXPECT_EQ(requestsCarried(hk), hkBefore);
  EXPECT_EQ(psox::ProxySoxConfigBuilder::parseNodeIdFromOutboundTag(now), carrierId) << now;
  EXPECT_EQ(status()["routeNodeId"], carrierId);

  // Nothing left the core direct: no direct dial, and no lookup the loopback rule refused.
  const auto log = coreLog();
  EXPECT_EQ(log.find("outbound/direct"), std::string::npos) << log;
  EXPECT_EQ(log.find("outside loopback"), std::string::npos) << log;
  std::printf("dead node %s: the main route moved to %s (%s) after %.1f s\n", hk.address().c_str(), carrier->address().c_str(),
              now.c_str(), moved);
}

TEST_F(RunnerConnectRoad, AStopDuringASlowStartLeavesNoCoreRunning) {
  startRunnerWithFaults({{"startVPN", {{"delay_ms", 3000}}}});
  EXPECT_EQ(cli("connect"), true);
  // Stop only once the start is on its way: under load the road may still be preparing it after "connecting".
  ASSERT_TRUE(testing::eventually([&] { return logged("_connectProxyNative: addr="); }, 60s)) << output();
  EXPECT_EQ(status()["state"], "connecting");
  EXPECT_EQ(cli("disconnect"), true);
  EXPECT_EQ(status()["state"], "disconnected");
  Json s;
  ASSERT_TRUE(testing::eventually([&] {
    s = status();
    return !s["connecting"].get<bool>();
  }, 60s));
  EXPECT_EQ(s["connectResult"], false) << s.dump();
  // The runner starts a core after the stop and answers; the road then stops it.
  EXPECT_TRUE(testing::eventually([&] {
    return testing::readFile(runDir / "startup_timing.log").find("startVPN state=") != std::string::npos;
  }, 30s));
  EXPECT_TRUE(testing::eventually([&] { return coresUnder(runner).empty(); }, 10s)) << "a core started after the stop keeps running";
  EXPECT_EQ(status()["state"], "disconnected");
}

TEST_F(RunnerConnectRoad, AStartSlowerThanItsTimeOutLeavesNoCoreRunning) {
  // The runner answers after the client's 20 s: the start is a native time-out, and the core it starts late is stopped.
  startRunnerWithFaults({{"startVPN", {{"delay_ms", 23000}}}});
  auto s = connect();
  EXPECT_EQ(s["connectResult"], false) << s.dump();
  EXPECT_EQ(s["lastStart"]["reason"], "native_timeout");
  EXPECT_EQ(s["state"], "disconnected");
  ASSERT_TRUE(testing::eventually([&] {
    return testing::readFile(runDir / "startup_timing.log").find("startVPN state=") != std::string::npos;
  }, 30s));
  EXPECT_TRUE(testing::eventually([&] { return coresUnder(runner).empty(); }, 10s))
      << "a core started after the time-out keeps running while the client says disconnected";
}

TEST_F(RunnerConnectRoad, ADamagedRuleSetIsLeftOutAndTheCoreStarts) {
  // The runner as an installed program: its rule sets in the bin folder beside it.
  const auto app = root / "app";
  fs::create_directories(app / "bin");
  fs::copy_file(ZVK_RUNNER_PROGRAM, app / "zevkaro-runner");
  fs::permissions(app / "zevkaro-runner", fs::perms(0755));
  std::ofstream(app / "bin" / "geoip-cn.srs", std::ios::binary) << std::string("SRS\x01\x00\x00\x00\x00\x10", 9);
  std::ofstream(app / "bin" / "geosite-cn.srs", std::ios::binary) << "<html>not a rule set</html>";
  proxyMode = 1;  // smart mode routes by the country lists
  startRunner({}, (app / "zevkaro-runner").string());
  const auto s = connect();
  ASSERT_EQ(s["connectResult"], true) << s.dump() << output();
  EXPECT_EQ(coresUnder(runner).size(), 1u);
  EXPECT_EQ(fetch(), "127.0.0.1");
  const auto config = Json::parse(testing::readFile(runDir / "psox_config.json"));
  ASSERT_EQ(config["route"]["rule_set"].size(), 1u) << config["route"].dump();
  EXPECT_EQ(config["route"]["rule_set"][0]["tag"], "geoip-cn");
  EXPECT_EQ(config.dump().find("\"geosite-cn\""), std::string::npos) << "no rule names the damaged set";
  EXPECT_TRUE(logged("_scanWindowsRuleSets: 缺少或损坏 geosite-cn,geosite-geolocation-!cn，不写入配置，照常连接"));
}

// What the runner process holds: open descriptors, threads, resident kilobytes.
struct Holdings {
  std::size_t descriptors = 0;
  long threads = 0, residentKb = 0;
};
Holdings holdingsOf(pid_t pid) {
  Holdings h;
  const auto proc = fs::path("/proc") / std::to_string(pid);
  for ([[maybe_unused]] const auto& fd : fs::directory_iterator(proc / "fd")) ++h.descriptors;
  std::ifstream status(proc / "status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Threads:", 0) == 0) h.threads = std::stol(line.substr(8));
    if (line.rfind("VmRSS:", 0) == 0) h.residentKb = std::stol(line.substr(6));
  }
  return h;
}

// A soak, left out of the default run (--gtest_also_run_disabled_tests runs it, a few
// minutes): 200 connects and disconnects through the real runner, each carrying traffic
// through the mixed port; after the first 20 the runner holds no more than it did.
TEST_F(RunnerConnectRoad, DISABLED_TwoHundredConnectsAndDisconnectsLeaveTheRunnerFlat) {
  // Freed memory goes back at once, so the resident size shows what is really kept.
  runnerEnv.push_back("ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:quarantine_size_mb=0");
  startRunner();
  Holdings warm;
  for (int round = 1; round <= 200; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(connect()["connectResult"], true) << output();
    ASSERT_EQ(fetch(), "127.0.0.1");
    ASSERT_EQ(cli("disconnect"), true);
    ASSERT_TRUE(testing::eventually([&] { return coresUnder(runner).empty(); }, 10s));
    if (round == 20) warm = holdingsOf(runner);
    if (round % 20 == 0) {
      const auto now = holdingsOf(runner);
      std::printf("round %d: descriptors=%zu threads=%ld rss=%ldkB\n", round, now.descriptors, now.threads, now.residentKb);
    }
  }
  const auto last = holdingsOf(runner);
  EXPECT_LE(last.descriptors, warm.descriptors + 2) << "descriptors grew";
  EXPECT_LE(last.threads, warm.threads + 2) << "threads grew";
  EXPECT_LE(last.residentKb, warm.residentKb + 16 * 1024) << "memory grew";
}

// The TUN road: the runner runs as the install layout's Zevkaro.exe, and the// The TUN road: the runner runs as the install layout's Zevkaro.exe, and the
// core service starts the stand-in core from the layout's bin folder.
class RunnerConnectRoadTun : public RunnerConnectRoad {
 protected:
  void SetUp() override {
    RunnerConnectRoad::SetUp();
    fs::permissions(root, fs::perms(0755));
    app = root / "Program Files" / "Zevkaro";
    bin = app / "bin";
    fs::create_directories(bin);
    fs::create_directories(root / "ProgramData");
    fs::create_directories(root / "net");
    for (const auto& d : {root / "Program Files", app, bin, root / "ProgramData", root / "net"}) fs::permissions(d, fs::perms(0755));
    for (const auto& [from, to] : {std::pair{ZVK_CORESVC_PROGRAM, bin / "zevkarocoresvc.exe"},
                                   std::pair{ZVK_STANDIN_CORE_PROGRAM, bin / "zevkarosox64.exe"},
                                   std::pair{ZVK_RUNNER_PROGRAM, app / "Zevkaro.exe"}}) {
      fs::copy_file(from, to, fs::copy_options::overwrite_existing);
      fs::permissions(to, fs::perms(0755));
    }
    std::ofstream(bin / "wintun.dll") << "x";
    pipe = (root / "pipe").string();
    service = spawn({(bin / "zevkarocoresvc.exe").string(), "--sandbox", root.string(), "--pipe", pipe, "--net-dir",
                     (root / "net").string(), "--exit-with-parent", "1"},
                    {"SSL_CERT_FILE=" + authority.caFile().string()}, root / "service.out");
    ASSERT_GT(service, 0);
    ASSERT_TRUE(testing::eventually([&] { return fs::exists(pipe); })) << "the service did not come up";
    settings["nodeEnableTun"] = true;
  }
  void startTunRunner() { startRunner({"--coresvc-pipe", pipe}, (app / "Zevkaro.exe").string()); }

  fs::path app, bin;
  std::string pipe;
};

TEST_F(RunnerConnectRoadTun, ATunStartRunsThroughTheServiceAndEveryControllerCallCarriesTheLeaseSecret) {
  startTunRunner();
  auto s = connect();
  ASSERT_EQ(s["connectResult"], true) << s.dump() << output() << testing::readFile(runDir / "psox_config.json");
  EXPECT_EQ(s["state"], "connected");
  EXPECT_EQ(s["tunFallback"], false);
  ASSERT_TRUE(s["leaseSecret"].is_string());
  EXPECT_EQ(s["leaseSecret"].get<std::string>().size(), 64u);
  EXPECT_EQ(s["secret"], s["leaseSecret"]) << "the controller is reached with the lease's secret";
  EXPECT_TRUE(coresUnder(runner).empty()) << "the service runs the core, not the runner";
  ASSERT_EQ(coresUnder(service).size(), 1u);
  EXPECT_EQ(testing::inheritedDescriptors(service, coresUnder(service).front()), std::vector<std::string>{});

  const int controller = s["controllerPort"];
  EXPECT_EQ(peers::statusOf(peers::controllerRequest(controller, "/version", std::nullopt)), 401);
  EXPECT_EQ(peers::statusOf(peers::controllerRequest(controller, "/version", s["leaseSecret"].get<std::string>())), 200);
  EXPECT_EQ(fetch(), "127.0.0.1");

  // The selector change is a controller call: it carries the lease secret or fails.
  const auto switched = cli("select", jp.nodeRecord(12, "JP 02"));
  EXPECT_EQ(switched["handled"], true) << switched.dump();
  EXPECT_TRUE(logged("(reason=selector_switch_done)"));

  EXPECT_EQ(cli("disconnect"), true);
  EXPECT_EQ(status()["state"], "disconnected");
  EXPECT_TRUE(testing::eventually([&] { return coresUnder(service).empty(); })) << "the service stopped its core";
}

TEST_F(RunnerConnectRoadTun, ACoreTheServiceRanThatDiesIsNoticedAndStartedAgainThroughTheService) {
  useAppSeams();
  startTunRunner();
  ASSERT_EQ(connect()["connectResult"], true) << output();
  const auto first = coresUnder(service);
  ASSERT_EQ(first.size(), 1u);
  const auto killed = std::chrono::steady_clock::now();
  ASSERT_EQ(::kill(first[0], SIGKILL), 0);
  ASSERT_TRUE(testing::eventually([&] { return status()["state"] != "connected"; }, 5s)) << output();
  ASSERT_TRUE(testing::eventually([&] {
    try {
      return status()["state"] == "connected" && fetch() == "127.0.0.1";
    } catch (const std::exception&) {
      return false;
    }
  }, 30s)) << output() << testing::readFile(root / "service.out");
  EXPECT_LE(std::chrono::steady_clock::now() - killed, 10s);
  EXPECT_TRUE(logged("core watch: core lost (core_exited), starting it again"));
  EXPECT_EQ(coresUnder(service).size(), 1u);
  EXPECT_TRUE(coresUnder(runner).empty());
}

TEST_F(RunnerConnectRoadTun, ATunStartTheServiceRefusesFailsWithItsWordAndLeavesNoCore) {
  // A bin folder others may write: the service will not run a core from it.
  fs::permissions(bin, fs::perms(0777));
  startTunRunner();
  const auto s = connect();
  EXPECT_EQ(s["connectResult"], false) << s.dump();
  EXPECT_EQ(s["lastStart"]["reason"], "acl");
  EXPECT_EQ(s["state"], "disconnected");
  EXPECT_TRUE(coresUnder(service).empty());
  EXPECT_TRUE(coresUnder(runner).empty());
}

TEST_F(RunnerConnectRoadTun, ANetworkChangeReloadsTheServiceCoreOnceTheNetworkSettlesButNotWithinTheStartupGuard) {
  selfHeal = true;
  startTunRunner();
  const auto s = connect();
  ASSERT_EQ(s["connectResult"], true) << s.dump() << output();
  const auto first = coresUnder(service);
  ASSERT_EQ(first.size(), 1u);

  // Just after the start a change is only logged.
  ASSERT_EQ(cli("network", "wifi"), true);
  EXPECT_TRUE(logged("[net-watch] skip: within startup guard"));
  EXPECT_FALSE(logged("[net-watch] reload scheduled"));

  // The network keeps changing; the first change after the 20 s guard schedules a reload.
  bool wifi = true;
  ASSERT_TRUE(testing::eventually([&] {
    wifi = !wifi;
    cli("network", wifi ? "wifi" : "ethernet");
    return logged("[net-watch] reload scheduled");
  }, 60s));
  // Down (the scheduled reload is dropped), then up again: one reload 4 s after the last change.
  EXPECT_EQ(cli("network", "none"), true);
  EXPECT_TRUE(logged("[net-watch] network down (none), wait for recovery"));
  EXPECT_EQ(cli("network", "ethernet"), true);
  ASSERT_TRUE(testing::eventually([&] { return logged("[net-watch] reload done: reason=ethernet, ok=true"); }, 60s)) << output();
  EXPECT_TRUE(logged("reload_proxy source=network_restore silent=true"));
  EXPECT_EQ(status()["state"], "connected");
  EXPECT_TRUE(testing::eventually([&] {
    const auto now = coresUnder(service);
    return now.size() == 1u && now != first;
  })) << "the service runs the reloaded core";
  EXPECT_TRUE(coresUnder(runner).empty());
}

}  // namespace
}  // namespace zvk::standin
