// Isolated probe cores against the stand-in runner: the runner starts a real
// stand-in core for every probe, the nodes are Debian's trojan servers, and
// core faults by outbound tag decide which outbound carries nothing.
#include <gtest/gtest.h>

#include <regex>

#include "psox/config_builder.h"
#include "troubleshoot/platform/testing/standin_runner_fixture.h"
#include "troubleshoot/platform/windows_diag_platform.h"

namespace zvk::troubleshoot {
namespace {

using namespace std::chrono_literals;

DiagContextPtr context(std::map<std::string, DiagStatus> statuses = {}, bool afterReconnect = false) {
  std::map<std::string, DiagResult> results;
  for (const auto& [id, status] : statuses) {
    DiagResult r;
    r.status = status;
    results[id] = r;
  }
  return std::make_shared<DiagCheckContext>(std::move(results), false, afterReconnect);
}

class ProbesOnStandinRunner : public testing::StandinRunnerTest {
 protected:
  Json probesRunning() { return diag()["probes"]; }
  // The address the connection's traffic leaves from: the echo names the node.
  std::string exitAddress() { return probeThroughSelector() == 200 ? echo_.lastPeer() : "no traffic"; }
  // Nothing secret in a log line of the app, the runner or the cores: no probe
  // secret (48 hex digits) and no node password.
  void expectNoSecretLogged() {
    ASSERT_GT(std::filesystem::file_size(dir_ / "diag_probe.log"), 0u) << "the probe cores logged";
    ASSERT_GT(std::filesystem::file_size(dir_ / "psox_output.log"), 0u) << "the connection's core logged";
    std::vector<std::string> lines{runnerLogs()};
    for (const auto& line : logs_.lines()) lines.push_back(line.message);
    const std::regex secret("[0-9a-f]{48}");
    for (const auto& line : lines) {
      EXPECT_FALSE(std::regex_search(line, secret)) << line;
      for (const auto* password : {"hk-password", "jp-password", "mo-password"})
        EXPECT_EQ(line.find(password), std::string::npos) << line;
    }
  }
};

TEST_F(ProbesOnStandinRunner, WithoutAConnectionW6AndW13AskAProbeCore) {
  // W6 and W13 go to a probe core only once the core file and loopback are sound.
  const auto sound = context({{"W4", DiagStatus::normal}, {"W5", DiagStatus::normal}, {"W7", DiagStatus::normal}});
  auto p = platform();
  EXPECT_EQ(run(p.corePorts(sound)), (WindowsCorePortsResult{0, 0, "none"}));

  struct Case {
    Json badVersion;
    WindowsControllerResult expected;
  };
  const std::vector<Case> cases = {
      {nullptr, {200, WindowsControlState::ok}},
      {"empty", {200, WindowsControlState::badResponse}},
      {500, {500, WindowsControlState::badResponse}},
  };
  for (const auto& c : cases) {
    coreFaults(c.badVersion.is_null() ? Json::object() : Json{{"bad_version", c.badVersion}});
    EXPECT_EQ(run(p.controller(sound)), c.expected) << c.badVersion;
  }
  EXPECT_EQ(probesRunning(), Json::array()) << "every probe core was stopped";

  // A runner that starts no probe core: no answer either way.
  diag({{"script", {{"diagProbeStart", {{"reason", "probe_busy"}}}}}});
  EXPECT_EQ(run(p.controller(sound)), WindowsControllerResult{});
  EXPECT_EQ(run(p.corePorts(sound)), WindowsCorePortsResult{});
}

TEST_F(ProbesOnStandinRunner, TheSelectorProbeTellsASwitchThatWorksFromOneThatDriftsOrIsRefused) {
  auto p = platform();
  EXPECT_EQ(run(p.selector(context())), WindowsSelectorResult{}) << "no controller answered W13: no probe";
  EXPECT_EQ(probesRunning(), Json::array());

  struct Case {
    Json probeSelector;
    WindowsSelectorResult expected;
  };
  const std::vector<Case> cases = {
      {nullptr, {true, std::nullopt, WindowsSelectorState::ok}},
      {"drifted", {false, std::nullopt, WindowsSelectorState::mismatch}},
      {"refusing", {false, std::nullopt, WindowsSelectorState::rejected}},
  };
  for (const auto& c : cases) {
    diag({{"probeSelector", c.probeSelector}});
    EXPECT_EQ(run(p.selector(context({{"W13", DiagStatus::normal}}))), c.expected) << c.probeSelector;
  }
  diag({{"probeSelector", nullptr}});

  // Connected: the running core's main selector holds the node, then is moved off it behind the client's back.
  ASSERT_TRUE(connect());
  EXPECT_EQ(run(p.selector(context())), (WindowsSelectorResult{true, true, WindowsSelectorState::ok}));
  // No probe core to test with: the live selectors alone say ok, and the isolated test was not made.
  diag({{"script", {{"diagProbeStart", {{"reason", "probe_busy"}}}}}});
  EXPECT_EQ(run(p.selector(context())), (WindowsSelectorResult{std::nullopt, true, WindowsSelectorState::ok}));
  diag({{"script", {{"diagProbeStart", nullptr}}}});
  const auto other = psox::ProxySoxConfigBuilder::buildProxyOutboundTag(nodeById(12));
  ASSERT_EQ(standins::testing::statusOf(standins::testing::controllerRequest(
                controllerPort(), "/proxies/trojan-out", ProxyService::controllerSecretFor(controllerPort()), "PUT",
                Json{{"name", other}}.dump())),
            204);
  EXPECT_EQ(run(p.selector(context())), (WindowsSelectorResult{std::nullopt, false, WindowsSelectorState::mismatch}));
  EXPECT_EQ(probesRunning(), Json::array());
}

TEST_F(ProbesOnStandinRunner, ANodeTheCoreCannotUseIsReplacedByANearbyOneThatCarriesTraffic) {
  ASSERT_TRUE(connect());
  ASSERT_EQ(exitAddress(), "127.0.0.5");
  // The probe core refuses the selected node's outbound; the Macau node (same region) passes.
  coreFaults({{"current_trojan", "refuse"}});
  auto p = platform();
  const auto result = run(p.nodes(context()));
  EXPECT_EQ(result.reason, std::nullopt);
  EXPECT_EQ(result.directTargetHttp, 204);
  EXPECT_EQ(result.rvv, std::nullopt) << "the node has no REALITY entry";
  ASSERT_TRUE(result.trojan);
  EXPECT_EQ(result.trojan->tcp, true) << "the computer reaches the node directly";
  EXPECT_EQ(result.trojan->targetHttp, 0);
  EXPECT_EQ(result.alternatives, (std::vector<std::optional<bool>>{true}));
  EXPECT_EQ(result.replacementNodeId, 13);
  EXPECT_EQ(result.coreOnlyFailuresByNode, (std::vector<bool>{true, false}));
  EXPECT_EQ(probesRunning(), Json::array());

  // The candidate's outbounds changed in a data refresh: not what passed the probe.
  auto& macau = appdata::AppData::nodeGroupList[0]["node_list"][2];
  macau["password"] = "changed";
  EXPECT_EQ(run(p.fix(WindowsFix::node, std::nullopt, 13)), std::nullopt);
  macau["password"] = mo_.password();
  EXPECT_EQ(run(p.fix(WindowsFix::node, std::nullopt, 12)), std::nullopt) << "only the candidate";

  const auto change = run(p.fix(WindowsFix::node, std::nullopt, 13));
  ASSERT_TRUE(change && change->ok && change->undo);
  EXPECT_EQ(change->message, "已选择通过预检的节点。");
  EXPECT_EQ(appdata::AppData::localData["selectedNode"]["node_id"], 13);
  ASSERT_TRUE(run(p.reconnect(true)));
  const auto live = run(p.nodes(context({}, true)));
  EXPECT_EQ(live.liveTargetHttp, 204);
  EXPECT_EQ(exitAddress(), "127.0.0.7") << "the connection now leaves through the Macau node";

  EXPECT_TRUE(run(change->undo()));
  EXPECT_EQ(appdata::AppData::localData["selectedNode"]["node_id"], 11);
  expectNoSecretLogged();
}

TEST_F(ProbesOnStandinRunner, WithoutAProbeCoreTheNodeProbeStillTellsTheDirectAttempts) {
  diag({{"script", {{"diagProbeStart", {{"reason", "something_new"}}}}}});
  auto p = platform();
  const auto result = run(p.nodes(context()));
  EXPECT_EQ(result.reason, "probe_unavailable") << "a word the runner does not define";
  EXPECT_EQ(result.directTargetHttp, 204);
  ASSERT_TRUE(result.trojan);
  EXPECT_EQ(result.trojan->tcp, true);
  EXPECT_EQ(result.trojan->handshake, std::nullopt);
  EXPECT_TRUE(result.alternatives.empty());

  // A node on a host name has nothing to probe; a node that is no longer usable is no node.
  appdata::AppData::localData["selectedNode"]["server_ip"] = "hk.node.test";
  EXPECT_EQ(run(p.nodes(context())), WindowsNodeResult::withReason("node_config"));
  appdata::AppData::localData["selectedNode"]["connect_status"] = "FULL";
  EXPECT_EQ(run(p.nodes(context())), WindowsNodeResult::withReason("no_node"));
  EXPECT_EQ(run(p.fix(WindowsFix::node, std::nullopt, 13)), std::nullopt) << "no candidate passed";
}

}  // namespace
}  // namespace zvk::troubleshoot
