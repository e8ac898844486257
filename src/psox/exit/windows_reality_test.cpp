#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "core/async/spawn.h"
#include "psox/android_antiblock.h"
#include "psox/exit/outbound_probe.h"
#include "psox/config_builder.h"
#include "psox/exit/windows_reality.h"

namespace zvk::psox {
namespace {

using Probe = WindowsRealityProbe;

std::shared_ptr<Json> recoveryConfig() {
  return std::make_shared<Json>(Json::parse(R"({"outbounds": [
    {"type": "trojan", "tag": "__zvk_recovery_0_0", "server": "10.0.0.1", "server_port": 443, "password": "pw"},
    {"type": "trojan", "tag": "__zvk_recovery_0_1", "server": "10.0.0.2", "server_port": 443, "password": "pw"},
    {"type": "vless", "tag": "__zvk_reality_0", "server": "10.0.0.1", "server_port": 8443, "uuid": "u"},
    {"type": "selector", "tag": "trojan-out", "outbounds": ["__zvk_recovery_0_0", "__zvk_recovery_0_1", "__zvk_reality_0"],
     "default": "__zvk_reality_0"}]})"));
}

// Scripted probe and select answers; records every call and step.
struct Script {
  std::deque<Probe> probes;
  bool selectOk = true;
  std::vector<std::string> calls;
  std::vector<std::string> steps;
  int currentFor = 1000;  // the still-current test turns false after this many questions

  WindowsRealityResult run(WindowsRealityExit& exit, bool hold) {
    asio::io_context io;
    return core::runToEnd(io, WindowsReality::verify(
        exit, [this] { return currentFor-- > 0; }, hold,
        [this](const std::string& s, const std::string& p, const std::string& f, const std::string& r) {
          steps.push_back(s + "/" + p + "/" + f + "/" + r);
        },
        [this](const std::string& tag, bool confirm) -> Task<Probe> {
          calls.push_back("probe " + tag + (confirm ? " confirm" : ""));
          const auto answer = probes.front();
          probes.pop_front();
          co_return answer;
        },
        [this](const std::string& selector, const std::string& memberTag) -> Task<bool> {
          calls.push_back("select " + selector + " " + memberTag);
          co_return selectOk;
        }));
  }
};

TEST(WindowsRealityVerify, RealityFirstThenTheTrojanFallback) {
  {  // 503, then the confirmation answers with a delay: REALITY ok without a selector call.
    auto config = recoveryConfig();
    auto index = WindowsRealityExit::outbounds(config);
    auto exit = *WindowsRealityExit::resolve(index, "trojan-out");
    Script s{{Probe::trafficFailed, Probe::passed}};
    EXPECT_EQ(s.run(exit, false), (WindowsRealityResult{true, "vless-reality", "none", "none"}));
    EXPECT_EQ(s.steps, (std::vector<std::string>{"reality_probe/vless-reality/proxy_traffic/traffic_failed",
                                                 "reality_confirm/vless-reality/none/ok",
                                                 "protocol_selection/vless-reality/none/reused"}));
    EXPECT_EQ(s.calls.size(), 2u);
  }
  {  // REALITY fails twice, trojan passes and is selected.
    auto config = recoveryConfig();
    auto index = WindowsRealityExit::outbounds(config);
    auto exit = *WindowsRealityExit::resolve(index, "trojan-out");
    Script s{{Probe::trafficFailed, Probe::trafficFailed, Probe::passed}};
    const auto result = s.run(exit, false);
    EXPECT_EQ(result, (WindowsRealityResult{true, "trojan", "proxy_traffic", "succeeded"}));
    EXPECT_EQ(result.resultCode(), "ok");
    EXPECT_EQ(s.calls.back(), "select trojan-out __zvk_recovery_0_0");
    EXPECT_EQ((*config)["outbounds"][3]["default"], "__zvk_recovery_0_0");
    EXPECT_EQ(s.steps[2], "trojan_fallback_probe/trojan/none/ok");
    EXPECT_EQ(s.steps[3], "protocol_selection/trojan/none/selected");
  }
  {  // The selector refuses the trojan member.
    auto config = recoveryConfig();
    auto index = WindowsRealityExit::outbounds(config);
    auto exit = *WindowsRealityExit::resolve(index, "trojan-out");
    Script s{{Probe::trafficFailed, Probe::trafficFailed, Probe::passed}, false};
    const auto result = s.run(exit, false);
    EXPECT_EQ(result, (WindowsRealityResult{false, "trojan", "proxy_traffic", "selection_failed"}));
    EXPECT_EQ(result.resultCode(), "selection_failed");
    EXPECT_EQ((*config)["outbounds"][3]["default"], "__zvk_reality_0");
  }
  {  // Back from trojan to REALITY needs the controller.
    auto config = recoveryConfig();
    (*config)["outbounds"][3]["default"] = "__zvk_recovery_0_1";
    auto index = WindowsRealityExit::outbounds(config);
    auto exit = *WindowsRealityExit::resolve(index, "trojan-out");
    Script s{{Probe::passed}, false};
    EXPECT_EQ(s.run(exit, false), (WindowsRealityResult{false, "vless-reality", "selector", "none"}));
    EXPECT_EQ(s.steps.back(), "protocol_selection/vless-reality/selector/selection_failed");
  }
}

TEST(WindowsRealityVerify, BareVlessHeldExitsControllerFailuresAndCancellation) {
  auto bare = std::make_shared<Json>(Json::parse(R"({"outbounds": [{"type": "vless", "tag": "trojan-out", "server": "10.0.0.1"}]})"));
  auto bareIndex = WindowsRealityExit::outbounds(bare);
  auto bareExit = *WindowsRealityExit::resolve(bareIndex, "trojan-out");
  Script twice{{Probe::trafficFailed, Probe::trafficFailed}};
  EXPECT_EQ(twice.run(bareExit, true), (WindowsRealityResult{false, "vless-reality", "proxy_traffic", "none"}));  // hold needs a trojan member

  auto config = recoveryConfig();
  auto index = WindowsRealityExit::outbounds(config);
  auto exit = *WindowsRealityExit::resolve(index, "trojan-out");
  Script held{{Probe::controllerUnavailable}};
  const auto result = held.run(exit, true);
  EXPECT_EQ(result, (WindowsRealityResult{false, "trojan", "controller", "controller_failed"}));
  EXPECT_EQ(held.calls, (std::vector<std::string>{"probe __zvk_recovery_0_0 confirm"}));  // no REALITY probe
  EXPECT_EQ(result.resultCode(), "controller_failed");

  Script heldOk{{Probe::passed}};
  EXPECT_EQ(heldOk.run(exit, true), (WindowsRealityResult{true, "trojan", "none", "held"}));

  auto fresh = recoveryConfig();
  auto freshIndex = WindowsRealityExit::outbounds(fresh);
  auto freshExit = *WindowsRealityExit::resolve(freshIndex, "trojan-out");
  Script controller{{Probe::controllerUnavailable}};
  EXPECT_EQ(controller.run(freshExit, false), (WindowsRealityResult{false, "vless-reality", "controller", "none"}));

  Script stale{{Probe::trafficFailed}};
  stale.currentFor = 1;  // superseded while the first probe ran
  const auto cancelled = stale.run(freshExit, false);
  EXPECT_EQ(cancelled, WindowsRealityResult::cancelled());
  EXPECT_EQ(cancelled.resultCode(), "cancelled");
  EXPECT_TRUE(stale.steps.empty());
}

TEST(WindowsRealityResult, ResultCodes) {
  EXPECT_EQ((WindowsRealityResult{false, "trojan", "core_start", "none"}).resultCode(), "core_start_failed");
  EXPECT_EQ((WindowsRealityResult{false, "trojan", "core_reload", "none"}).resultCode(), "core_reload_failed");
  EXPECT_EQ((WindowsRealityResult{false, "trojan", "local_port", "none"}).resultCode(), "local_port_failed");
  EXPECT_EQ((WindowsRealityResult{false, "trojan", "proxy_traffic", "none"}).resultCode(), "traffic_failed");
  EXPECT_EQ((WindowsRealityResult{false, "trojan", "selector", "none"}).resultCode(), "selection_failed");
}

// A loopback HTTP server that answers every connection with the next canned answer.
class CannedServer {
 public:
  explicit CannedServer(std::vector<std::string> answers) : answers_(std::move(answers)), acceptor_(io_, {asio::ip::address_v4::loopback(), 0}) {
    thread_ = std::thread([this] {
      for (const auto& answer : answers_) {
        asio::ip::tcp::socket socket(io_);
        boost::system::error_code ec;
        acceptor_.accept(socket, ec);
        if (ec) return;
        std::string request;
        char c;
        while (request.find("\r\n\r\n") == std::string::npos && asio::read(socket, asio::buffer(&c, 1), ec) == 1) request.push_back(c);
        requests_.push_back(request);
        asio::write(socket, asio::buffer(answer), ec);
      }
    });
  }
  ~CannedServer() {
    boost::system::error_code ec;
    acceptor_.close(ec);
    thread_.join();
  }
  int port() const { return acceptor_.local_endpoint().port(); }
  const std::vector<std::string>& requests() const { return requests_; }

  static std::string answer(int status, const std::string& body) {
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
  }

 private:
  std::vector<std::string> answers_;
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

template <class T>
T run(Task<T> task) {
  asio::io_context io;
  return core::runToEnd(io, std::move(task));
}

TEST(WindowsRealityController, DelayAnswersVersionTextsAndBodyLimits) {
  const std::string big = R"({"delay": 12, "pad": ")" + std::string(2000, 'x') + "\"}";
  CannedServer server({CannedServer::answer(200, R"({"delay": 0})"), CannedServer::answer(200, R"({"delay": "120"})"),
                       CannedServer::answer(503, "{}"), CannedServer::answer(504, "{}"), CannedServer::answer(502, "{}"),
                       CannedServer::answer(200, big), CannedServer::answer(200, R"({"delay": 35})"),
                       CannedServer::answer(200, R"({"version": "sing-box 1.11.4"})"),
                       CannedServer::answer(200, R"({"version": "sing-box version 1.11.4"})"),
                       CannedServer::answer(200, R"({"version": "sing-box 1.12.0-beta.1"})"),
                       CannedServer::answer(200, big), CannedServer::answer(200, R"({"delay": 5000})"),
                       CannedServer::answer(401, "{}"), CannedServer::answer(404, "")});
  const auto port = server.port();
  const std::vector<Probe> expected = {Probe::controllerUnavailable, Probe::controllerUnavailable, Probe::trafficFailed,
                                       Probe::trafficFailed,         Probe::controllerUnavailable, Probe::controllerUnavailable,
                                       Probe::passed};
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(run(WindowsReality::probe(port, "__zvk_reality_0", i == 6, "s3cret")), expected[i]) << i;
  EXPECT_EQ(run(WindowsReality::coreVersion(port, std::nullopt)), "1.11.4");
  EXPECT_EQ(run(WindowsReality::coreVersion(port, std::nullopt)), "unknown");
  EXPECT_EQ(run(WindowsReality::coreVersion(port, std::nullopt)), "1.12.0-beta.1");
  EXPECT_EQ(run(OutboundProbe::check(port, "x", "http://127.0.0.1/", std::nullopt)), true);  // 2000 bytes fit 4096
  EXPECT_EQ(run(OutboundProbe::check(port, "x", "http://127.0.0.1/", std::nullopt)), std::nullopt);  // 5000 > timeoutMs
  EXPECT_EQ(run(OutboundProbe::responsive(port, std::nullopt)), true);
  EXPECT_EQ(run(OutboundProbe::responsive(port, std::nullopt)), true);

  const auto& first = server.requests()[0];
  EXPECT_EQ(first.rfind("GET /proxies/__zvk_reality_0/delay?timeout=2500&url=https%3A%2F%2F", 0), 0u) << first;
  EXPECT_NE(first.find("Authorization: Bearer s3cret"), std::string::npos);
  EXPECT_NE(server.requests()[6].find("cdn-cgi%2Ftrace"), std::string::npos);
  EXPECT_EQ(server.requests()[7].find("Authorization"), std::string::npos);

  EXPECT_EQ(run(WindowsReality::probe(0, "x", false, std::nullopt)), Probe::controllerUnavailable);
  EXPECT_EQ(run(OutboundProbe::check(70000, "x", "u", std::nullopt)), std::nullopt);
  EXPECT_EQ(run(OutboundProbe::check(port, "", "u", std::nullopt)), std::nullopt);
  EXPECT_EQ(run(OutboundProbe::responsive(0, std::nullopt)), std::nullopt);
}

TEST(WindowsRealityController, ClosedPortsAreNoAnswer) {
  int port;
  {
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
    port = acceptor.local_endpoint().port();
  }
  EXPECT_EQ(run(WindowsReality::probe(port, "x", false, std::nullopt)), Probe::controllerUnavailable);
  EXPECT_EQ(run(OutboundProbe::responsive(port, std::nullopt)), false);
  EXPECT_EQ(run(OutboundProbe::check(port, "x", "u", std::nullopt)), std::nullopt);
}

// --- node data against a running exit ---------------------------------------

const char* kKey = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";

Json realityNode(bool only) {
  return {{"node_id", 7}, {"name", "HK 01"}, {"server_ip", "10.0.0.1"}, {"server_port", 443}, {"password", "pw"},
          {"ssl_sni", ""}, {"reality_only", only},
          {"protocols", {{{"type", "vless-reality"}, {"port", 8443}, {"server_name", "www.example.com"}, {"public_key", kKey},
                          {"short_id", "0123abcd"}, {"flow", "xtls-rprx-vision"}, {"fingerprint", "chrome"}}}}};
}

std::shared_ptr<Json> configFor(const Json& node) {
  auto reality = *AndroidAntiblock::realityOutbound(node["server_ip"], node["password"], node["protocols"]);
  reality["tag"] = "__zvk_reality_0";
  Json member0 = {{"type", "trojan"}, {"tag", "__zvk_recovery_0_0"}, {"server", "10.0.0.1"}, {"server_port", 443},
                  {"password", "pw"}, {"tls", {{"enabled", true}, {"server_name", "10.0.0.1"}, {"insecure", true}}}};
  return std::make_shared<Json>(Json{{"outbounds",
                                      {member0, reality,
                                       {{"type", "selector"}, {"tag", "trojan-out"},
                                        {"outbounds", {"__zvk_recovery_0_0", "__zvk_reality_0"}}, {"default", "__zvk_reality_0"}}}}});
}

TEST(WindowsRealityExitChanged, ComparesTheRunningExitWithFreshNodeData) {
  const auto node = realityNode(false);
  auto config = configFor(node);
  auto index = WindowsRealityExit::outbounds(config);
  auto exit = *WindowsRealityExit::resolve(index, "trojan-out");
  EXPECT_FALSE(WindowsReality::exitChanged(node, &exit));
  auto movedKey = node;
  movedKey["protocols"][0]["short_id"] = "ffffffff";
  EXPECT_TRUE(WindowsReality::exitChanged(movedKey, &exit));
  auto newPassword = node;
  newPassword["password"] = "pw2";
  EXPECT_TRUE(WindowsReality::exitChanged(newPassword, &exit));
  auto noReality = node;
  noReality.erase("protocols");
  EXPECT_TRUE(WindowsReality::exitChanged(noReality, &exit));
  EXPECT_TRUE(WindowsReality::exitChanged(realityNode(true), &exit));  // shape disagrees

  EXPECT_TRUE(WindowsReality::exitChanged(realityNode(true), nullptr));
  EXPECT_FALSE(WindowsReality::exitChanged(noReality, nullptr));
  EXPECT_TRUE(WindowsReality::exitChanged(node, nullptr));  // a REALITY entry the running core lacks

  // Only the port moved (ignorePort): the REALITY member is compared on its running port.
  auto portMoved = node;
  portMoved["server_port"] = 8443;
  EXPECT_FALSE(WindowsReality::exitChanged(portMoved, &exit, true));
}

TEST(WindowsRealityConfigChanged, LooksAtEveryNodeExitOfTheRunningConfiguration) {
  const auto node = realityNode(false);
  auto config = configFor(node);
  EXPECT_FALSE(WindowsReality::configChanged(config, node, Json::array({node})));
  auto changed = node;
  changed["password"] = "new";
  EXPECT_TRUE(WindowsReality::configChanged(config, changed, Json::array({changed})));
  // A rule exit of another node, compared with that node's fresh data.
  auto other = Json{{"node_id", 9}, {"name", "JP"}, {"server_ip", "10.0.0.9"}, {"server_port", 443}, {"password", "x"}};
  const auto tag = ProxySoxConfigBuilder::buildProxyOutboundTag(other);
  (*config)["outbounds"].push_back({{"type", "trojan"}, {"tag", tag}, {"server", "10.0.0.9"}, {"server_port", 443}, {"password", "x"}});
  EXPECT_FALSE(WindowsReality::configChanged(config, node, Json::array({node, other})));
  other["protocols"] = node["protocols"];  // it gained a REALITY entry
  EXPECT_TRUE(WindowsReality::configChanged(config, node, Json::array({node, other})));
}

}  // namespace
}  // namespace zvk::psox
