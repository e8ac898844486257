// The configuration preview builds what a start would, without starting,
// writing or choosing ports; the route test asks the runner and reads every
// failure as no verdict.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "appdata/app_data.h"
#include "core/async/spawn.h"
#include "core/log/log_capture.h"
#include "core/settings/settings.h"
#include "core/fs/path_text.h"
#include "core/store/memory_storage.h"
#include "core/store/test_dir.h"
#include "core/testing/environment.h"
#include "proxy/proxy_seams.h"
#include "proxy/proxy_service.h"
#include "proxy/session_ports.h"
#include "runner/testing/fake_channels.h"
#include "runner/channels.h"

namespace zvk::proxy {
namespace {

using runner::kProxyServiceChannel;

// Stands in for the two seams the preview calls. The scan answers an empty set, so no files are
// needed, and the reasons are recorded so that a test can count the invalidations.
class PreviewSeams final : public ProxySeams {
 public:
  Task<std::optional<std::set<std::string>>> scanRuleSets(const std::string&, bool) override {
    co_return std::set<std::string>{};
  }
  void invalidateProbeTargets(const std::string& reason) override { invalidations.push_back(reason); }
  std::vector<std::string> invalidations;
};

Json node(int id, const std::string& name) {
  return Json{{"node_id", id},         {"name", name},         {"server_ip", "127.0.0.1"},
              {"server_port", 8443},   {"password", "pw"},     {"ssl_sni", "node.example"},
              {"protocols", Json::array({"trojan"})}, {"reality_only", false}};
}

// The pointer leads into config and is valid only as long as that object lives. An unknown tag
// gives null, so tests check it before relying on the port.
const Json* inbound(const Json& config, const std::string& tag) {
  for (const auto& in : config["inbounds"])
    if (in.value("tag", "") == tag) return &in;
  return nullptr;
}

class ConfigPreviewTest : public ::testing::Test {
 protected:
  // The run directory is set before any code under test can ask for it, and the settings are
  // initialised before one is changed.
  void SetUp() override {
    std::filesystem::create_directories(dir_);
    core::testing::setEnvironment("ZVK_WINDOWS_RUN_DIRECTORY", core::fs::textOf(dir_));
    ProxyService::resetForTests();
    SessionPorts::resetForTests();
    core::Settings::reset();
    core::runToEnd(io_, core::Settings::init(std::make_shared<core::MemoryStorage>()));
    // Switched off so that the preview skips the rule storage and depends on the selected node and
    // the settings alone.
    core::runToEnd(io_, core::Settings::setNode("nodeCustomRulesEnabled", false));
    ProxySeams::install(&seams_);
    appdata::AppData::localData = Json{{"selectedNode", node(11, "HK 01")}, {"selectedProxyMode", 3}};
  }
  void TearDown() override {
    // The installed pointer refers to a member of this fixture, so it is withdrawn before the
    // fixture is destroyed.
    ProxySeams::install(nullptr);
    ProxyService::resetForTests();
    SessionPorts::resetForTests();
    core::Settings::reset();
    appdata::AppData::localData = Json::object();
    std::filesystem::remove_all(dir_);
  }
  // Turns an empty result into JSON null, so one check covers the case without a node.
  Json preview() {
    const auto text = core::runToEnd(io_, ProxyService::generateCurrentConfigJson());
    if (!text) return nullptr;
    return Json::parse(*text);
  }

  asio::io_context io_;
  PreviewSeams seams_;
  runner::FakeChannels channels_;
  runner::ScopedChannels scoped_{channels_};
  core::testing::TestDir testDir_;
  // Declared after testDir_, because its initialiser reads that member's path.
  std::filesystem::path dir_ = core::fs::pathOf(testDir_.path());
};

TEST_F(ConfigPreviewTest, BeforeAnyStartListensOnTheDefaultPorts) {
  const auto text = core::runToEnd(io_, ProxyService::generateCurrentConfigJson());
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("\n  \""), std::string::npos) << "indented with two spaces";
  const auto config = Json::parse(*text);
  ASSERT_TRUE(inbound(config, "mixed-in"));
  // No session exists yet, so both ports are the built-in defaults. The checks on SessionPorts
  // below show that they were only displayed: the stored values are still 0.
  EXPECT_EQ((*inbound(config, "mixed-in"))["listen_port"], 10793);
  EXPECT_EQ(config["experimental"]["clash_api"]["external_controller"], "127.0.0.1:19190");
  // The settings' "info" level, never a start's forced trace.
  EXPECT_EQ(config["log"]["level"], "info");
  EXPECT_EQ(seams_.invalidations, std::vector<std::string>{"generate_current_config"});
  // Nothing was chosen, written or started.
  EXPECT_EQ(SessionPorts::mixedPort(), 0);
  EXPECT_EQ(SessionPorts::controllerPort(), 0);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "psox_config.json"));
  // No call reached the runner, so the preview cannot have started the core.
  EXPECT_TRUE(channels_.calls().empty());
}

TEST_F(ConfigPreviewTest, FollowsTheSessionAndTheCustomPort) {
  // The custom port changes only the mixed inbound; the controller keeps its fallback.
  core::runToEnd(io_, core::Settings::setNode("nodeCustomMixedPort", 23000));
  auto config = preview();
  EXPECT_EQ((*inbound(config, "mixed-in"))["listen_port"], 23000);
  EXPECT_EQ(config["experimental"]["clash_api"]["external_controller"], "127.0.0.1:19190");

  // Once a session has adopted ports they win over the setting: 20001 is shown although 23000 is
  // still configured.
  SessionPorts::adopt(20001, 20002);
  config = preview();
  EXPECT_EQ((*inbound(config, "mixed-in"))["listen_port"], 20001);
  EXPECT_EQ(config["experimental"]["clash_api"]["external_controller"], "127.0.0.1:20002");
}

TEST_F(ConfigPreviewTest, NoNodeGivesNothing) {
  // Covers null, an empty object, a record whose id is 0 and a plain text, which is not an object
  // even though it looks like an id.
  for (const Json& selected : {Json(), Json::object(), node(0, "zero"), Json("11")}) {
    appdata::AppData::localData["selectedNode"] = selected;
    EXPECT_TRUE(preview().is_null()) << selected;
  }
  // The early return comes before the build, so no probe target is invalidated for a preview that
  // was never made.
  EXPECT_TRUE(seams_.invalidations.empty());
}

TEST_F(ConfigPreviewTest, RouteTestAsksTheRunner) {
  channels_.respond(kProxyServiceChannel, "testRouteRuntime", [](const Json&) {
    return Json{{"outbound", "direct"}, {"matched", true}};
  });
  // An empty name makes the call send the fallback name that the last check expects.
  appdata::AppData::localData["selectedNode"]["name"] = "";
  const Json rules = Json::array({{{"type", "DOMAIN"}, {"value", "a.example"}}});
  const auto verdict = core::runToEnd(io_, ProxyService::testRouteRuntime("a.example", rules, 1));
  ASSERT_TRUE(verdict);
  EXPECT_EQ((*verdict)["outbound"], "direct");
  const auto calls = channels_.callsOf("testRouteRuntime");
  ASSERT_EQ(calls.size(), 1u);
  // Compares the whole argument, which also fixes that the rules are sent as text.
  EXPECT_EQ(calls[0].argument, (Json{{"input", "a.example"}, {"proxyMode", 1}, {"rules", rules.dump()},
                                     {"mainNodeName", "主节点"}}));
}

TEST_F(ConfigPreviewTest, RouteTestReadsEveryFailureAsNoVerdict) {
  // An older runner without the method.
  EXPECT_FALSE(core::runToEnd(io_, ProxyService::testRouteRuntime("a.example", Json::array(), 1)));

  // This call succeeds with null, which is no verdict because only an object counts as one.
  channels_.reply(kProxyServiceChannel, "testRouteRuntime", nullptr);
  EXPECT_FALSE(core::runToEnd(io_, ProxyService::testRouteRuntime("a.example", Json::array(), 1)));

  // Installed only now, so the message checked below must come from the failing call and not from
  // the earlier two.
  core::LogCapture logs;
  channels_.respondAsync(kProxyServiceChannel, "testRouteRuntime", [](const Json&) -> Task<runner::CallResult> {
    co_return runner::CallResult::failure("bad_rules", "rules unreadable");
  });
  EXPECT_FALSE(core::runToEnd(io_, ProxyService::testRouteRuntime("a.example", Json::array(), 1)));
  EXPECT_TRUE(logs.contains("调用testRouteRuntime异常，信息: {"));
}

}  // namespace
}  // namespace zvk::proxy
