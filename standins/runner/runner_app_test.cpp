// The application library itself inside zevkaro-runner, against the stand-in
// service (on this test's loop thread) and Debian's trojan servers as nodes:
// the command-line front end end to end, and the daily connection summary
// across runs of the app. The store is seeded so that the first start skips
// the guide and connects by itself, as a second start of a user's app does.
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "cli_socket.h"
#include "core/async/spawn.h"
#include "core/store/core_box_storage.h"
#include "core/store/test_dir.h"
#include "runner_test_support.h"
#include "service/demo_api.h"
#include "service/envelopes.h"
#include "service/service.h"
#include "testing/loopback_peers.h"
#include "trojan/trojan_node.h"

namespace zvk::standin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr uid_t kOtherUser = 65534;

class RunnerApp : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::canonical(dir.path());
    // Another user's front end must reach its copy of the runner and the socket.
    fs::permissions(root, fs::perms(0755));
    runDir = root / "run";
    data = root / "data";
    fs::create_directories(data);
    const Json groups = Json::array({{{"name", "精选线路"},
                                      {"node_list", Json::array({hk.nodeRecord(1, "香港 01"), jp.nodeRecord(2, "东京 02")})}}});
    service.setAppPatch({{"node_group_list", groups}});
    service.start();
    std::ofstream(root / "trust.json") << service.trustDocument().dump();
  }
  void TearDown() override {
    testing::stopProcess(runner);
    service.stop();
  }

  // What the app finds in its store at start: the guide seen, a node selected,
  // global mode, and a mixed port of its own (never the fixed default: other tests run beside this one).
  void seedStore(const Json& node) {
    const Json settings = {{"showGuidePageV1.0.0", false}, {"selectedNode", node}, {"selectedProxyMode", 3}};
    core::CoreBoxStorage storage({.directory = [d = data.string()]() -> Task<std::string> { co_return d; },
                                  .boxName = "ZevkaroData"});
    asio::io_context io;
    core::runToEnd(io, storage.init());
    core::runToEnd(io, storage.setString("settings", settings.dump()));
    core::runToEnd(io, storage.setString("nodeSettings", Json{{"nodeCustomMixedPort", testing::freePort()}}.dump()));
  }
  // The app's stored text under `key`, read once no app runs.
  std::optional<std::string> stored(const std::string& key) {
    core::CoreBoxStorage storage({.directory = [d = data.string()]() -> Task<std::string> { co_return d; },
                                  .boxName = "ZevkaroData"});
    asio::io_context io;
    core::runToEnd(io, storage.init());
    return core::runToEnd(io, storage.getString(key));
  }

  void startApp(std::vector<std::string> extraArgs = {}) {
    std::vector<std::string> args{ZVK_RUNNER_PROGRAM, "--browser", "none", "--run-dir", runDir.string()};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    runner = testing::spawnLogged(args,
                                  {"ZVK_APP_SUPPORT_DIR=" + data.string(), "ZVK_DOCUMENTS_DIR=" + (data / "Documents").string(),
                                   "ZVK_STANDIN_TRUST=" + (root / "trust.json").string(),
                                   "ZVK_STANDIN_ROOT=" + service.plainRoot(),
                                   "ZVK_STANDIN_TARGETS=" + testing::standinTargets(service.plainRoot(), service.tlsRoot(), echo.port()),
                                   "ZVK_CRASH_REPORT_DSN=" + testing::standinCrashDsn(service.tlsRoot()),
                                   "SSL_CERT_FILE=" + authority.caFile().string()},
                                  root / "runner.out");
    ASSERT_GT(runner, 0);
  }
  // True once the tray says connected and the runner runs one core.
  bool connected() {
    try {
      const auto state = cliCall((runDir / "cli.sock").string(), "runner.state", nullptr);
      return state["reply"].dump().find("泽卡罗：已连接") != std::string::npos && testing::coresUnder(runner).size() == 1;
    } catch (const std::exception&) {
      return false;
    }
  }
  std::string output() const { return testing::readFile(root / "runner.out"); }
  std::string startFailure() const {
    return output() + testing::readFile(runDir / "startup_timing.log") + testing::readFile(runDir / "sox_last_error.log");
  }

  // `zevkaro-runner cli METHOD [ARGUMENT]` as `program` run by `uid`; the
  // argument "-" reads `input` from standard input. Output and exit code.
  std::pair<std::string, int> frontEnd(const std::string& method, std::optional<std::string> argument = {},
                                       const std::string& input = {}, uid_t uid = ::geteuid(),
                                       std::string program = ZVK_RUNNER_PROGRAM) {
    int out[2], in[2];
    EXPECT_EQ(::pipe(out), 0);
    EXPECT_EQ(::pipe(in), 0);
    std::vector<std::string> args{program, "cli", method};
    if (argument) args.push_back(*argument);
    args.insert(args.end(), {"--run-dir", runDir.string()});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const bool switchUser = uid != ::geteuid();
    const pid_t pid = ::fork();
    if (pid == 0) {
      // Only async-signal-safe calls before exec.
      ::dup2(in[0], STDIN_FILENO);
      ::dup2(out[1], STDOUT_FILENO);
      ::dup2(out[1], STDERR_FILENO);
      // Standard input ends only when no copy of its write end stays open.
      for (const int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
      if (switchUser && (::setgid(uid) != 0 || ::setuid(uid) != 0)) ::_exit(3);
      ::execv(argv[0], argv.data());
      ::_exit(4);
    }
    ::close(in[0]);
    ::close(out[1]);
    if (!input.empty()) {
      EXPECT_EQ(::write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    }
    ::close(in[1]);
    return testing::collect(out[0], pid);
  }
  Json replyOf(const std::string& method, std::optional<std::string> argument = {}, const std::string& input = {}) {
    const auto [out, code] = frontEnd(method, std::move(argument), input);
    EXPECT_EQ(code, 0) << method << ": " << out;
    return Json::parse(out, nullptr, false);
  }
  static std::vector<std::string> keysOf(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
  }

  core::testing::TestDir dir;
  fs::path root, runDir, data;
  standins::TrojanAuthority authority{fs::path(dir.path()) / "nodes"};
  standins::TrojanNode hk{authority, {"127.0.0.7", "hk-secret", "hk.node.test"}};
  standins::TrojanNode jp{authority, {"127.0.0.8", "jp-secret", "jp.node.test"}};
  standins::testing::EchoServer echo;
  standins::StandinService service;
  pid_t runner = -1;
};

TEST_F(RunnerApp, TheFrontEndReadsPicksAndSignsInAndOnlyItsOwnUserIsHeard) {
  seedStore(hk.nodeRecord(1, "香港 01"));
  startApp();
  ASSERT_TRUE(testing::eventually([&] { return connected(); }, 60s)) << startFailure();
  // The connect report reaches a path the stand-in serves, as every other request of the start.
  EXPECT_TRUE(testing::eventually([&] { return service.countReceived("/user/node/on-connect") == 1; }));
  const standins::DemoApi demo;
  for (const auto& r : service.received()) {
    EXPECT_NE(demo.handle({r.channel, r.method, r.path, r.params, r.headers}).status, 404) << r.path << " is not served";
  }

  // The account and the selection, in the bridge's key order.
  const auto info = replyOf("cliGetAppInfo");
  EXPECT_EQ(keysOf(info), (std::vector<std::string>{"is_logged_in", "is_guest", "has_token", "email", "user_id", "nickname",
                                                      "expire_time", "selected_node_id", "selected_node_name", "proxy_mode"}))
      << info.dump();
  EXPECT_EQ(info["is_logged_in"], true);
  EXPECT_EQ(info["email"], "demo@example.com");
  EXPECT_EQ(info["user_id"], 10001);
  EXPECT_EQ(info["selected_node_id"], 1);
  EXPECT_EQ(info["proxy_mode"], 3);

  const auto nodes = replyOf("cliGetNodeList");
  ASSERT_EQ(nodes.size(), 2u) << nodes.dump();
  EXPECT_EQ(keysOf(nodes[0]), (std::vector<std::string>{"node_id", "name", "group_name", "server_ip", "server_port", "ssl_sni",
                                                          "online", "flag", "traffic_rate"}));
  EXPECT_EQ(nodes[0]["name"], "香港 01");
  EXPECT_EQ(nodes[1]["node_id"], 2);
  EXPECT_EQ(nodes[1]["group_name"], "精选线路");

  // Picking a node stores it and answers its connection data; it starts nothing.
  const auto picked = replyOf("cliConnectNode", R"({"node_id": 2})");
  EXPECT_EQ(keysOf(picked), (std::vector<std::string>{"server_ip", "server_port", "password", "ssl_sni", "proxy_mode",
                                                        "allow_lan", "socks_port", "custom_rules", "extra_nodes"}));
  EXPECT_EQ(picked["server_port"], jp.port());
  EXPECT_EQ(picked["proxy_mode"], 1);
  EXPECT_EQ(replyOf("cliGetAppInfo")["selected_node_id"], 2);
  EXPECT_EQ(replyOf("cliConnectNode", R"({"node_id": 99})"), (Json{{"error", "Node not found: 99"}}));
  const auto [badType, badCode] = frontEnd("cliConnectNode", R"({"node_id": "2"})");
  EXPECT_EQ(badCode, 1) << badType;
  EXPECT_EQ(replyOf("cliGetAppInfo")["selected_node_id"], 2) << "a refused argument changes nothing";
  EXPECT_EQ(testing::coresUnder(runner).size(), 1u);

  // A wrong password is an answer, and the proxy goes on.
  const auto wrong = replyOf("cliAuthLogin", "-", R"({"email": "demo@example.com", "password": "not-it"})");
  EXPECT_EQ(wrong["ok"], false) << wrong.dump();
  EXPECT_EQ(wrong["code"], 20001);
  EXPECT_TRUE(connected());

  // Another user's front end, with the right password, gets nothing: its own
  // copy of the runner (a checkout may sit in a home others cannot enter) and
  // a socket opened to all, so only the peer check stands in the way.
  if (::geteuid() == 0) {
    const auto copy = root / "zevkaro-runner";
    fs::copy_file(ZVK_RUNNER_PROGRAM, copy);
    fs::permissions(copy, fs::perms(0755));
    fs::permissions(runDir, fs::perms(0755));
    fs::permissions(runDir / "cli.sock", fs::perms(0666));
    const auto login = Json{{"email", "demo@example.com"}, {"password", service.api().demoPassword()}}.dump();
    const auto [out, code] = frontEnd("cliAuthLogin", "-", login, kOtherUser, copy.string());
    EXPECT_EQ(code, 1);
    EXPECT_EQ(out, "zevkaro-runner cli: forbidden\n");
    EXPECT_TRUE(connected()) << "the app heard the other user's sign-in";
  }

  // A sign-in with spaces in the e-mail goes out without them, answers them, and stops the proxy.
  const auto email = " demo@exam ple.com ";
  const auto signedIn = replyOf(
      "cliAuthLogin", "-", Json{{"email", email}, {"password", service.api().demoPassword()}}.dump());
  EXPECT_EQ(signedIn["ok"], true) << signedIn.dump();
  EXPECT_EQ(signedIn["email"], email);
  EXPECT_EQ(signedIn["user_id"], 10001);
  EXPECT_TRUE(testing::coresUnder(runner).empty()) << "the sign-in answered before the proxy stopped";
  EXPECT_FALSE(connected());
  // Neither the runner nor the app logged a password or the node data it handed out.
  const auto log = output();
  EXPECT_EQ(log.find(service.api().demoPassword()), std::string::npos);
  EXPECT_EQ(log.find("jp-secret"), std::string::npos);
}

// A native crash the runner left in its directory is reported at the next
// start, through the verified client, to the stand-in's envelope endpoint.
TEST_F(RunnerApp, ACrashLeftByTheRunnerReachesTheEnvelopeEndpoint) {
  fs::create_directories(runDir);
  fs::permissions(runDir, fs::perms(0700));
  std::ofstream(runDir / "native_crash.json")
      << Json{{"exception_code", "0xc0000005"}, {"module_name", "zevkaro.dll"}, {"module_offset", "0x1a2b"},
              {"phase", "running"}, {"uptime_sec", 12}}
             .dump();
  startApp();
  ASSERT_TRUE(testing::eventually([&] { return service.envelopes().count() > 0; }, 60s)) << output();
  std::string all;
  for (const auto& body : service.envelopes().received()) all += body;
  EXPECT_NE(all.find("zevkaro.dll"), std::string::npos) << all;
  EXPECT_NE(all.find("ACCESS_VIOLATION"), std::string::npos);
  EXPECT_TRUE(testing::eventually([&] { return !fs::exists(runDir / "native_crash.json"); }));
}

TEST_F(RunnerApp, TheTrayLeavesConnectedWithinFiveSecondsOfAKilledCoreAndComesBackWithItsRestart) {
  seedStore(hk.nodeRecord(1, "香港 01"));
  startApp();
  ASSERT_TRUE(testing::eventually([&] { return connected(); }, 60s)) << startFailure();
  const auto cores = testing::coresUnder(runner);
  ASSERT_EQ(cores.size(), 1u);
  const auto killed = std::chrono::steady_clock::now();
  ASSERT_EQ(::kill(cores[0], SIGKILL), 0);
  const auto trayConnected = [&] {
    return cliCall((runDir / "cli.sock").string(), "runner.state", nullptr)["reply"].dump().find("泽卡罗：已连接") !=
           std::string::npos;
  };
  ASSERT_TRUE(testing::eventually([&] { return !trayConnected(); }, 5s)) << "the tray still says connected";
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(10s - (std::chrono::steady_clock::now() - killed));
  ASSERT_TRUE(testing::eventually([&] { return connected(); }, left)) << output();
  EXPECT_EQ(testing::coresUnder(runner).size(), 1u);
}

// One connection to the app's page, as the browser keeps it between requests.
class PageConnection {
 public:
  explicit PageConnection(int port) {
    boost::system::error_code ec;
    socket_.connect({asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)}, ec);
    const timeval limit{5, 0};
    ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  // The status of a GET; 0 when the page closed the connection, -1 when nothing came within 5 s.
  int get(const std::string& host, const std::string& target) {
    namespace http = boost::beast::http;
    http::request<http::empty_body> request{http::verb::get, target, 11};
    request.set(http::field::host, host);
    request.keep_alive(true);
    boost::system::error_code ec;
    http::write(socket_, request, ec);
    if (ec) return 0;
    boost::beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(socket_, buffer, response, ec);
    if (ec == http::error::end_of_stream || ec == asio::error::eof || ec == asio::error::connection_reset) return 0;
    return ec ? -1 : response.result_int();
  }

 private:
  asio::io_context io_;
  asio::ip::tcp::socket socket_{io_};
};

// A soak, left out of the default run (--gtest_also_run_disabled_tests runs it, about six
// minutes): five minutes connected, the page still answers. Every 30 s a connection left
// idle since the last round is answered or closed by the page, never left hanging (as when
// the core held copies of the page's sockets), a new one is answered, and at the end the
// page's socket gets the screen.
TEST_F(RunnerApp, DISABLED_ThePageAnswersAfterFiveMinutesConnected) {
  seedStore(hk.nodeRecord(1, "香港 01"));
  startApp();
  ASSERT_TRUE(testing::eventually([&] { return connected(); }, 60s)) << startFailure();
  std::smatch url;
  std::string out;
  ASSERT_TRUE(testing::eventually([&] {
    out = output();
    return std::regex_search(out, url, std::regex(R"(URL http://127\.0\.0\.1:(\d+)(/[^/\s]+/))"));
  }));
  const int port = std::stoi(url[1]);
  const std::string host = "127.0.0.1:" + url[1].str(), page = url[2];
  auto idle = std::make_unique<PageConnection>(port);
  ASSERT_EQ(idle->get(host, page), 200);

  using Clock = std::chrono::steady_clock;
  const auto began = Clock::now();
  int answeredAfterIdle = 0, closedAfterIdle = 0;
  long worstMs = 0;
  while (Clock::now() - began < 5min) {
    std::this_thread::sleep_for(30s);  // the idle time is what is tested
    const int reused = idle->get(host, page);
    EXPECT_NE(reused, -1) << "a request on a connection left idle hangs";
    if (reused == 200) ++answeredAfterIdle;
    if (reused == 0) ++closedAfterIdle;
    const auto asked = Clock::now();
    idle = std::make_unique<PageConnection>(port);
    EXPECT_EQ(idle->get(host, page), 200) << "a new connection is not answered";
    worstMs = std::max<long>(worstMs, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count());
    EXPECT_TRUE(connected()) << "the connection dropped";
  }

  // The page's socket still gets the screen.
  namespace websocket = boost::beast::websocket;
  asio::io_context io;
  websocket::stream<asio::ip::tcp::socket> ws(io);
  ws.next_layer().connect({asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)});
  const timeval limit{5, 0};
  ::setsockopt(ws.next_layer().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ws.set_option(websocket::stream_base::decorator(
      [&](websocket::request_type& request) { request.set(boost::beast::http::field::origin, "http://" + host); }));
  const auto opened = Clock::now();
  ws.handshake(host, page + "ws");
  bool tree = false;
  for (int message = 0; message < 3 && !tree; ++message) {
    boost::beast::flat_buffer buffer;
    ws.read(buffer);
    const auto sent = Json::parse(boost::beast::buffers_to_string(buffer.data()), nullptr, false);
    tree = sent.is_object() && sent.value("t", "") == "tree";
  }
  EXPECT_TRUE(tree) << "the page's socket got no screen";
  const auto treeMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - opened).count();
  std::printf("after %ld s connected: idle connections answered %d, closed %d; slowest new request %ld ms; screen %ld ms\n",
              static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - began).count()),
              answeredAfterIdle, closedAfterIdle, worstMs, static_cast<long>(treeMs));
}

// Today's window of the stored summary.
Json todaysWindow(const std::optional<std::string>& stored) {
  const auto summary = Json::parse(stored.value_or(""), nullptr, false);
  if (!summary.is_object() || !summary.value("windows", Json()).is_array() || summary["windows"].empty()) return nullptr;
  return summary["windows"].back();
}

TEST_F(RunnerApp, AnAttemptCutByKillingTheAppComesBackAsInterrupted) {
  seedStore(hk.nodeRecord(1, "香港 01"));
  // The runner never answers the start, so the attempt is open when the app dies.
  std::ofstream(root / "faults.json") << Json{{"proxy_service", {{"startVPN", {{"hang", true}}}}}}.dump();
  startApp({"--faults", (root / "faults.json").string()});
  // The store's data file takes the summary's text as it is written.
  ASSERT_TRUE(testing::eventually([&] {
    return testing::readFile(data / "zevkarodata.hive").find(R"("attempts":1,)") != std::string::npos;
  }, 60s)) << output();
  testing::stopProcess(runner, SIGKILL);
  auto window = todaysWindow(stored("daily_connection_v1"));
  ASSERT_TRUE(window.is_object()) << stored("daily_connection_v1").value_or("none");
  EXPECT_EQ(window["attempts"], 1);
  EXPECT_EQ(window["interrupted"], 1);

  // The next run keeps it interrupted and counts its own connect beside it.
  startApp();
  ASSERT_TRUE(testing::eventually([&] { return connected(); }, 60s)) << startFailure();
  EXPECT_EQ(cliCall((runDir / "cli.sock").string(), "runner.quit", nullptr)["reply"], true);
  int status = 0;
  ASSERT_EQ(::waitpid(runner, &status, 0), runner);
  runner = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output();
  window = todaysWindow(stored("daily_connection_v1"));
  ASSERT_TRUE(window.is_object()) << stored("daily_connection_v1").value_or("none");
  EXPECT_EQ(window["attempts"], 2) << window.dump();
  EXPECT_EQ(window["interrupted"], 1);
  EXPECT_EQ(window["successes"], 1);
}

}  // namespace
}  // namespace zvk::standin
