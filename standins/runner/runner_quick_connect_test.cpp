// Quick connect through zevkaro-runner: the runner hands the app library's
// `quickConnectMain` a stored configuration, the app refreshes its node data
// from the stand-in service (legacy cipher over TLS, or the sealed transport
// over http) and the runner prints the answer. A rebuilt configuration then
// runs in the stand-in core, with a trojan server as its node.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/store/test_dir.h"
#include "runner_test_support.h"
#include "service/service.h"
#include "testing/loopback_peers.h"
#include "trojan/trojan_node.h"

namespace zvk::standin {
namespace {

namespace fs = std::filesystem;
namespace peers = standins::testing;
using namespace std::chrono_literals;

// A configuration of the client's shape whose node outbound is bound to node 1.
Json configFor(const Json& node, int mixedPort) {
  // The tag proxy ties three places together: the trojan outbound, the final route and the entry
  // in health_node_ids, whose value 1 is the id the tests give to nodeRecord.
  return {{"log", {{"level", "info"}}},
          {"inbounds", Json::array({{{"type", "mixed"}, {"tag", "mixed-in"}, {"listen", "127.0.0.1"}, {"listen_port", mixedPort}}})},
          {"outbounds", Json::array({{{"type", "trojan"},
                                      {"tag", "proxy"},
                                      {"server", node["server_ip"]},
                                      {"server_port", node["server_port"]},
                                      {"password", node["password"]},
                                      {"tls", {{"enabled", true}, {"server_name", node["ssl_sni"]}}}},
                                     {{"type", "direct"}, {"tag", "direct"}}})},
          {"route", {{"final", "proxy"}}},
          {"experimental", {{"clash_api", {{"health_node_ids", {{"proxy", 1}}}}}}}};
}

// Gives the tests a service that lists one node, hk, and a way to run the runner against it as a
// child process. A test builds a request around a configuration, and quickConnect writes it to a
// file, waits for the runner to end and picks the answer out of its output.
class RunnerQuickConnect : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::canonical(dir.path());
    service.setAppPatch({{"node_group_list", Json::array({{{"name", "精选线路"}, {"node_list", Json::array({hk.nodeRecord(1, "香港 01")})}}})}});
    service.start();
    // quickConnect passes this file as SSL_CERT_FILE, so the runner can verify the service's TLS
    // root.
    std::ofstream(root / "service-ca.pem") << service.authorityPem();
  }
  void TearDown() override {
    // Does nothing while core is still -1, as in the tests that start no core.
    testing::stopProcess(core);
    service.stop();
  }

  Json request(const std::string& apiRoot, const std::string& config, bool sealed) const {
    Json r = {{"auth", {{"root", apiRoot},
                        {"device", "desk_01"},
                        {"headers", {{"User-Agent", "Zevkaro/1.0.0"}, {"X-Client-Token", service.api().demoToken()}}}}},
              {"config", config}};
    // The flag adds the trust data but does not choose the address, so the caller has to pair it
    // with the matching root: plainRoot for sealed, tlsRoot for legacy.
    if (sealed) {
      const auto trust = service.trustDocument();
      // The trust document holds the merchant as a string, and the request carries it as a number.
      r["tv2"] = {{"merchant", std::stoll(trust["merchant"].get<std::string>())},
                  {"root", trust["root_public"]},
                  {"manifest", trust["manifest"]}};
    }
    return r;
  }
  // Runs the runner's quick connect to its end: the answer it printed (the
  // configuration text or null), or nothing when it printed none.
  std::optional<Json> quickConnect(const Json& r) {
    // The counter is raised once and used in both names, so the first run has request-1.json and
    // runner-1.out and a second run in the same test overwrites neither.
    const auto file = root / ("request-" + std::to_string(++runs) + ".json");
    std::ofstream(file) << r.dump();
    const auto out = root / ("runner-" + std::to_string(runs) + ".out");
    pid_t pid = testing::spawnLogged({ZVK_RUNNER_PROGRAM, "--entry", "quickConnectMain", "--quick-connect-request",
                                      file.string(), "--run-dir", (root / "run").string(), "--browser", "none"},
                                     {"SSL_CERT_FILE=" + (root / "service-ca.pem").string()}, out);
    EXPECT_GT(pid, 0);
    ::waitpid(pid, nullptr, 0);
    const auto text = testing::readFile(out);
    // The file holds standard error as well as standard output, so the answer is found by its
    // marker.
    const auto at = text.find("QUICK_CONNECT ");
    if (at == std::string::npos) {
      ADD_FAILURE() << text;
      return std::nullopt;
    }
    const auto end = text.find('\n', at);
    // The marker is 14 characters long. For a line "QUICK_CONNECT null" at offset 0 the newline is
    // at 18, and the 4 characters from 14 on are parsed. Without a newline the length is far too
    // large and substr stops at the end of the text.
    return Json::parse(text.substr(at + 14, end - at - 14), nullptr, false);
  }

  core::testing::TestDir dir;
  fs::path root;
  // Members are built in the order they are declared, so this uses dir, as root is still empty
  // until SetUp, and hk below can use the authority.
  standins::TrojanAuthority authority{fs::path(dir.path()) / "nodes"};
  standins::TrojanNode hk{authority, {"127.0.0.9", "quick-secret", "quick.node.test"}};
  standins::StandinService service;
  peers::EchoServer echo;
  pid_t core = -1;
  int runs = 0;
};

TEST_F(RunnerQuickConnect, UnchangedNodeDataGivesTheRequestsTextBackByteForByte) {
  // Spacing no encoder writes: an answer equal to it came back untouched.
  const auto text = configFor(hk.nodeRecord(1, "香港 01"), peers::freePort()).dump(1) + "\n";
  // The expected value is a JSON string holding the text, not the parsed configuration, so a
  // change in spacing alone fails the comparison.
  EXPECT_EQ(quickConnect(request(service.tlsRoot(), text, false)), Json(text));
  EXPECT_EQ(quickConnect(request(service.plainRoot(), text, true)), Json(text));
}

TEST_F(RunnerQuickConnect, AMovedNodeGivesAConfigurationTheCoreRunsThroughTheNode) {
  auto stale = hk.nodeRecord(1, "香港 01");
  // Address, port and password differ from the record the service gives out, while the node id
  // stays 1, so the binding in the configuration still names the node.
  stale["server_ip"] = "127.0.0.10";
  stale["server_port"] = 1;
  stale["password"] = "old-secret";
  const int mixed = peers::freePort();
  const auto text = configFor(stale, mixed).dump();
  const auto legacy = quickConnect(request(service.tlsRoot(), text, false));
  const auto sealed = quickConnect(request(service.plainRoot(), text, true));
  // Fatal because the text is dereferenced below. It catches both a missing answer line and a
  // printed null.
  ASSERT_TRUE(legacy && legacy->is_string()) << (legacy ? legacy->dump() : "none");
  EXPECT_EQ(sealed, legacy) << "both channels rebuild from the same node data";
  auto rebuilt = Json::parse(legacy->get<std::string>());
  EXPECT_EQ(rebuilt["outbounds"][0]["server"], hk.address());
  EXPECT_EQ(rebuilt["outbounds"][0]["server_port"], hk.port());

  // What the runner starts: the configuration without the node binding.
  rebuilt["experimental"]["clash_api"].erase("health_node_ids");
  std::ofstream(root / "quick.json") << rebuilt.dump();
  fs::create_directories(root / "core");
  // The core verifies the trojan node, so it gets the nodes' authority and not the service's
  // certificate used for the runner.
  core = testing::spawnLogged({ZVK_STANDIN_CORE_PROGRAM, "run", "-c", (root / "quick.json").string(), "-D", (root / "core").string()},
                              {"SSL_CERT_FILE=" + authority.caFile().string()}, root / "core.out");
  ASSERT_GT(core, 0);
  // A reply through the mixed port shows that the core is listening. Without the wait, curl could
  // run before the port is open.
  ASSERT_TRUE(testing::eventually([&] { return !peers::roundTrip(mixed, "GET / HTTP/1.1\r\n\r\n").empty(); }))
      << testing::readFile(root / "core.out");
  ASSERT_EQ(std::system("command -v curl > /dev/null 2>&1"), 0) << "curl is missing: scripts/install-deps installs it";
  // With -f an HTTP error status makes curl fail, and the time limit keeps a stuck proxy from
  // hanging the test.
  const auto curl = "curl -s -f --max-time 10 -x http://127.0.0.1:" + std::to_string(mixed) + " " + echo.url("/") + " > /dev/null";
  EXPECT_EQ(std::system(curl.c_str()), 0) << testing::readFile(root / "core.out");
  // The configuration also has a direct outbound, so curl's success alone would not show the
  // route. The node's own record does.
  EXPECT_TRUE(hk.carried("127.0.0.1:" + std::to_string(echo.port()))) << hk.log();
}

TEST_F(RunnerQuickConnect, ASilentServiceEndsItBy15Seconds) {
  // Takes connections and never answers.
  asio::io_context io;
  // Port 0 lets the system choose a free port, which is read back for the address below.
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
  std::vector<std::shared_ptr<asio::ip::tcp::socket>> held;
  int accepted = 0;
  std::function<void()> accept = [&] {
    auto socket = std::make_shared<asio::ip::tcp::socket>(io);
    acceptor.async_accept(*socket, [&, socket](boost::system::error_code error) {
      // Closing the acceptor ends the pending accept with an error. No new one is started, so
      // io.run has nothing left to do and the thread can be joined.
      if (error) return;
      ++accepted;
      // Keeps the connection open. If the last pointer went away, the socket would close and the
      // runner would see an end instead of silence.
      held.push_back(socket);
      accept();
    });
  };
  // Queued before the thread starts, as run would return at once with no work.
  accept();
  std::thread serving([&] { io.run(); });
  const auto silent = "http://127.0.0.1:" + std::to_string(acceptor.local_endpoint().port());
  const auto started = std::chrono::steady_clock::now();
  const auto answer = quickConnect(request(silent, configFor(hk.nodeRecord(1, "香港 01"), 1).dump(), true));
  const auto took = std::chrono::steady_clock::now() - started;
  // Posted because the acceptor and the held sockets belong to the serving thread while it runs.
  asio::post(io, [&] { acceptor.close(); held.clear(); });
  serving.join();
  // The runner has to print null. With no answer line at all the optional would be empty and the
  // comparison would fail.
  EXPECT_EQ(answer, Json(nullptr));
  EXPECT_GT(accepted, 0) << "the service was asked";
  // The refresh's own limit is 15 s; the runner's start and end come on top.
  EXPECT_LT(took, 15s + 10s);
}

}  // namespace
}  // namespace zvk::standin
