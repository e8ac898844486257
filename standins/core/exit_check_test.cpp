// The client's exit checks against the stand-in core: a configuration from the
// real builder, a running core on loopback, node entries on 127.0.0.x.

#include <gtest/gtest.h>

#include <mutex>
#include <sstream>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "core/async/spawn.h"
#include "psox/config_builder.h"
#include "psox/exit/outbound_probe.h"
#include "psox/exit/self_heal_targets.h"
#include "psox/exit/windows_reality.h"
#include "service/service.h"
#include "standin_core.h"
#include "testing/loopback_peers.h"

namespace zvk::standins {
namespace {

using psox::OutboundProbe;
using psox::WindowsReality;
using psox::WindowsRealityExit;
using psox::WindowsRealityProbe;
using psox::WindowsRealityResult;
using tcp = asio::ip::tcp;

using testing::EchoServer;
using testing::freePort;

const Json kReality = {{"type", "vless-reality"}, {"port", 8443}, {"server_name", "www.example.com"},
                       {"public_key", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"}, {"short_id", "0123abcd"},
                       {"flow", "xtls-rprx-vision"}, {"fingerprint", "chrome"}};

template <class T>
T run(Task<T> task) {
  asio::io_context io;
  return core::runToEnd(io, std::move(task));
}

class ExitCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    savedCheck_ = WindowsReality::connectivityCheckUrl;
    savedTrace_ = WindowsReality::traceUrl;
    WindowsReality::connectivityCheckUrl = echo_.url("/generate_204");
    WindowsReality::traceUrl = echo_.url("/cdn-cgi/trace");
  }
  void TearDown() override {
    if (core_) core_->stop();
    WindowsReality::connectivityCheckUrl = savedCheck_;
    WindowsReality::traceUrl = savedTrace_;
  }

  // The selected node on 127.0.0.2 with a second entry on 127.0.0.3 and a REALITY entry; a rule node on 127.0.0.9.
  void start(bool withReality, bool withRuleExit) {
    psox::ProxySoxBuildInput input;
    Json node = {{"node_id", 7}, {"name", "HK 01"}, {"image_url", "hk"}, {"server_ip", "127.0.0.2"}, {"server_port", 443},
                 {"password", "pw"}, {"ssl_sni", "hk.example"}};
    if (withReality) node["protocols"] = Json::array({kReality});
    node_ = node;
    input.setNode(node);
    input.proxyMode = 1;
    input.domesticDns = "223.5.5.5";
    input.mixedPort = mixedPort_ = freePort();
    input.controllerPort = controllerPort_ = freePort();
    input.recoveryEntryIps = {{"127.0.0.2", {"127.0.0.3"}}};
    if (withRuleExit) {
      input.ruleNodes = Json::array({{{"node_id", 9}, {"name", "JP"}, {"server_ip", "127.0.0.9"}, {"server_port", 443}, {"password", "x"}}});
      input.rules = Json::array({{{"type", "DOMAIN_SUFFIX"}, {"value", "example.org"}, {"action", "PROXY_NODE"}, {"target_node_id", 9}}});
    }
    config_ = std::make_shared<Json>(psox::ProxySoxConfigBuilder::build(input));
    // Whoever starts the core adds the controller secret.
    auto running = *config_;
    running["experimental"]["clash_api"]["secret"] = secret_;
    auto checked = checkConfig(running, "psox_config.json");
    ASSERT_TRUE(checked.config) << checked.error;
    core_ = std::make_unique<StandinCore>(*checked.config, log_, std::filesystem::temp_directory_path());
    core_->faults().setPlainDial({"*"});  // the echo tells the entries apart
    ASSERT_EQ(core_->start(), "");
  }

  WindowsRealityResult verify(WindowsRealityExit& exit, bool hold, std::vector<std::string>* steps = nullptr) {
    return run(WindowsReality::verify(
        exit, [] { return true; }, hold,
        [steps](const std::string& s, const std::string& p, const std::string& f, const std::string& r) {
          if (steps) steps->push_back(s + "/" + p + "/" + f + "/" + r);
        },
        [this](const std::string& tag, bool confirm) { return WindowsReality::probe(controllerPort_, tag, confirm, secret_); },
        [this](const std::string& selector, const std::string& member) {
          return WindowsReality::select(controllerPort_, selector, member, secret_);
        }));
  }

  std::string coreSelection(const std::string& selector) {
    asio::io_context io;
    tcp::socket socket(io);
    socket.connect({asio::ip::address_v4::loopback(), static_cast<unsigned short>(controllerPort_)});
    const std::string request = "GET /proxies/" + selector + " HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + secret_ +
                                "\r\nConnection: close\r\n\r\n";
    asio::write(socket, asio::buffer(request));
    std::string answer;
    boost::system::error_code ec;
    asio::read(socket, asio::dynamic_buffer(answer), ec);
    return Json::parse(answer.substr(answer.find("\r\n\r\n") + 4)).value("now", std::string());
  }

  EchoServer echo_{EchoServer::Answer::noContent};
  std::string savedCheck_, savedTrace_;
  std::string secret_ = "per-run-secret";
  std::ostringstream log_;
  Json node_;
  std::shared_ptr<Json> config_;
  int mixedPort_ = 0, controllerPort_ = 0;
  std::unique_ptr<StandinCore> core_;
};

TEST_F(ExitCheck, AWorkingRealityExitIsVerified) {
  start(true, false);
  auto index = WindowsRealityExit::outbounds(config_);
  auto exit = WindowsRealityExit::resolve(index, WindowsRealityExit::mainTag(index));
  ASSERT_TRUE(exit);
  std::vector<std::string> steps;
  EXPECT_EQ(verify(*exit, false, &steps), (WindowsRealityResult{true, "vless-reality", "none", "none"}));
  EXPECT_EQ(steps.front(), "reality_probe/vless-reality/none/ok");
  EXPECT_EQ(echo_.lastPeer(), "127.0.0.2");  // carried by the REALITY member's address
  EXPECT_EQ(run(WindowsReality::coreVersion(controllerPort_, secret_)), "1.12.3");
}

TEST_F(ExitCheck, ADeadMemberIsFoundAndTheWorkingOneSelectedThroughTheController) {
  start(true, false);
  core_->faults().set("__zvk_reality_0", OutboundFault::refuse);
  auto index = WindowsRealityExit::outbounds(config_);
  auto exit = *WindowsRealityExit::resolve(index, "trojan-out");
  EXPECT_EQ(verify(exit, false), (WindowsRealityResult{true, "trojan", "proxy_traffic", "succeeded"}));
  EXPECT_EQ(coreSelection("trojan-out"), "__zvk_recovery_0_0");
  EXPECT_EQ((*config_)["outbounds"][3]["default"], "__zvk_recovery_0_0");  // the cached document agrees

  // The primary entry dies too; the service moves to the alternative entry and holds it.
  core_->faults().set("__zvk_recovery_0_0", OutboundFault::refuse);
  EXPECT_EQ(run(OutboundProbe::check(controllerPort_, "__zvk_recovery_0_0", echo_.url("/"), secret_, 500, 2500)), false);
  ASSERT_TRUE(run(WindowsReality::select(controllerPort_, "trojan-out", "__zvk_recovery_0_1", secret_)));
  exit.selected("__zvk_recovery_0_1");
  exit.holdFailedEntry();
  ASSERT_TRUE(exit.failedEntryHeld());
  std::vector<std::string> steps;
  EXPECT_EQ(verify(exit, exit.failedEntryHeld(), &steps), (WindowsRealityResult{true, "trojan", "none", "held"}));
  EXPECT_EQ(steps.front(), "trojan_hold_probe/trojan/none/ok");
  EXPECT_EQ(echo_.lastPeer(), "127.0.0.3");
  EXPECT_EQ(run(OutboundProbe::check(controllerPort_, "trojan-out", echo_.url("/"), secret_, 500, 2500)), true);
  EXPECT_EQ(echo_.lastPeer(), "127.0.0.3");
}

TEST_F(ExitCheck, AWrongOrMissingSecretIsRefused) {
  start(true, false);
  EXPECT_EQ(run(WindowsReality::probe(controllerPort_, "__zvk_reality_0", false, std::string("guess"))),
            WindowsRealityProbe::controllerUnavailable);
  EXPECT_EQ(run(WindowsReality::probe(controllerPort_, "__zvk_reality_0", false, std::nullopt)),
            WindowsRealityProbe::controllerUnavailable);
  EXPECT_EQ(run(WindowsReality::coreVersion(controllerPort_, std::nullopt)), "unknown");
  EXPECT_FALSE(run(WindowsReality::select(controllerPort_, "trojan-out", "__zvk_recovery_0_1", std::string("guess"))));
  EXPECT_EQ(coreSelection("trojan-out"), "__zvk_reality_0");
  EXPECT_EQ(run(OutboundProbe::responsive(controllerPort_, std::nullopt)), true);  // a 401 is still an answer
}

TEST_F(ExitCheck, DelayProbesAnswerTrueFalseOrNothing) {
  start(true, false);
  const auto url = echo_.url("/generate_204");
  EXPECT_EQ(run(OutboundProbe::check(controllerPort_, "trojan-out", url, secret_, 500, 2500)), true);
  core_->faults().set("__zvk_recovery_0_1", OutboundFault::refuse);
  EXPECT_EQ(run(OutboundProbe::check(controllerPort_, "__zvk_recovery_0_1", url, secret_, 500, 2500)), false);  // 503
  core_->faults().set("__zvk_recovery_0_1", OutboundFault::stall);
  EXPECT_EQ(run(OutboundProbe::check(controllerPort_, "__zvk_recovery_0_1", url, secret_, 500, 300)), false);  // 504
  EXPECT_EQ(run(OutboundProbe::check(controllerPort_, "no-such-outbound", url, secret_, 500, 2500)), std::nullopt);  // 404
  EXPECT_EQ(run(OutboundProbe::check(controllerPort_, "trojan-out", url, std::nullopt, 500, 2500)), std::nullopt);  // 401
  core_->stop();
  core_.reset();
  EXPECT_EQ(run(OutboundProbe::check(controllerPort_, "trojan-out", url, secret_, 500, 2500)), std::nullopt);
  EXPECT_EQ(run(OutboundProbe::responsive(controllerPort_, secret_)), false);
}

TEST_F(ExitCheck, SelfHealTargetsOfBuiltConfigurations) {
  start(true, true);
  auto servers = [](const Json& outbounds) {
    std::vector<std::string> out;
    for (const auto& o : outbounds) out.push_back(o["tag"].get<std::string>() + "@" + o["server"].get<std::string>());
    return out;
  };
  const auto ruleTag = psox::ProxySoxConfigBuilder::buildProxyOutboundTag({{"node_id", 9}, {"name", "JP"}});
  EXPECT_EQ(servers(psox::SelfHealTargets::activeOutbounds(*config_, 7)),
            (std::vector<std::string>{"trojan-out@127.0.0.2", ruleTag + "@127.0.0.9"}));
  const auto tags = psox::SelfHealTargets::referencedTags(*config_);
  EXPECT_EQ(tags.front(), "trojan-out");
  EXPECT_NE(std::find(tags.begin(), tags.end(), ruleTag), tags.end());

  // After a switch to the alternative entry the target follows it, unless the configured primary is asked for.
  (*config_)["outbounds"][3]["default"] = "__zvk_recovery_0_1";
  EXPECT_EQ(servers(psox::SelfHealTargets::activeOutbounds(*config_, 7)).front(), "trojan-out@127.0.0.3");
  EXPECT_EQ(servers(psox::SelfHealTargets::activeOutbounds(*config_, 7, true)).front(), "trojan-out@127.0.0.2");
}

TEST_F(ExitCheck, WithoutRealityTheTrojanSelectorIsNoExitButStillATarget) {
  start(false, false);
  auto index = WindowsRealityExit::outbounds(config_);
  EXPECT_FALSE(WindowsRealityExit::resolve(index, "trojan-out"));  // trojan members only
  EXPECT_EQ(WindowsRealityExit::mainProtocol(config_), "trojan");
  const auto active = psox::SelfHealTargets::activeOutbounds(*config_, 7);
  ASSERT_EQ(active.size(), 1u);
  EXPECT_EQ(active[0]["server"], "127.0.0.2");
  EXPECT_EQ(run(OutboundProbe::check(controllerPort_, "trojan-out", echo_.url("/"), secret_, 500, 2500)), true);
  EXPECT_EQ(echo_.lastPeer(), "127.0.0.2");
}

TEST_F(ExitCheck, TheStandinServiceIsReachedThroughTheCore) {
  start(true, false);
  StandinService service;
  service.start();
  // Any HTTP answer of the service counts as carried traffic.
  EXPECT_EQ(run(OutboundProbe::check(controllerPort_, "trojan-out", service.plainRoot() + "/generate_204", secret_, 500, 2500)), true);
  core_->faults().set("__zvk_reality_0", OutboundFault::refuse);
  EXPECT_EQ(run(OutboundProbe::check(controllerPort_, "trojan-out", service.plainRoot() + "/generate_204", secret_, 500, 2500)), false);
  ASSERT_EQ(std::system("command -v curl > /dev/null 2>&1"), 0) << "curl is missing: scripts/install-deps installs it";
  const auto command = "curl -s -f --max-time 5 -x http://127.0.0.1:" + std::to_string(mixedPort_) + " " +
                       service.plainRoot() + "/echo > /dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(service.countReceived("/echo"), 1u);
  service.stop();
}

TEST_F(ExitCheck, CurlReachesALoopbackServerThroughTheMixedPort) {
  ASSERT_EQ(std::system("command -v curl > /dev/null 2>&1"), 0) << "curl is missing: scripts/install-deps installs it";
  start(true, false);
  const auto port = std::to_string(mixedPort_);
  for (const std::string& proxy : {"-x http://127.0.0.1:" + port, "-p -x http://127.0.0.1:" + port,
                                  "--socks5-hostname 127.0.0.1:" + port}) {
    const auto command = "curl -s -o /dev/null -w '%{http_code}' --max-time 5 " + proxy + " " + echo_.url("/page") + " > /dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << proxy;
  }
}

}  // namespace
}  // namespace zvk::standins
