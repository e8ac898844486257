// The troubleshooter's platform against the stand-in runner in-process
// (StandinRunner) with the app's connect road: the runner shares the app's run
// directory, its proxy-service channel starts the stand-in core as a process
// for the connection and for every isolated probe core, and it answers the
// diagnostic methods for real where this machine can. Debian's trojan servers are the
// nodes; the cores dial plainly from each node's loopback address, so an
// echo names the node that carried a request.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "api/testing/trusted_service.h"
#include "api/request/tls_policy.h"
#include "proxy/testing/proxy_road_fixture.h"
#include "service/service.h"
#include "troubleshoot/platform/testing/platform_fixture.h"
#include "troubleshoot/platform/windows_diag_platform.h"

namespace zvk::troubleshoot::testing {

class StandinRunnerTest : public proxy::testing::ProxyRoadTest {
 protected:
  // The probes' targets are HTTPS, as the connectivity check is: the stand-in service serves them.
  static void SetUpTestSuite() {
    service_ = api::test_support::startTrustedService();
  }
  static void TearDownTestSuite() { service_.reset(); }

  void SetUp() override {
    ProxyRoadTest::SetUp();
    runner_.emplace(io_, dir_.string());
    scoped_.emplace(runner_->channels());
    // Three nodes: the selected one in Hong Kong, one in Japan, one in Macau (the same region).
    appdata::AppData::nodeGroupList =
        Json::array({{{"name", "演示线路"},
                      {"node_list", Json::array({node(hk_, 11, "hk"), node(jp_, 12, "jp"), node(mo_, 13, "mo")})}}});
    appdata::AppData::localData["selectedNode"] = node(hk_, 11, "hk");
    coreFaults(Json::object());
  }
  void TearDown() override {
    if (ProxyService::runningConfig()) run(ProxyService::stopProxy(true));
    scoped_.reset();
    runner_.reset();
    ProxyRoadTest::TearDown();
  }

  using ProxyService = proxy::ProxyService;

  Json node(const standins::TrojanNode& server, int id, const std::string& flag) const {
    auto record = server.nodeRecord(id, flag + " 0" + std::to_string(id));
    record["image_url"] = "https://127.0.0.1/flags/" + flag + ".png";
    return record;
  }
  Json nodeById(std::int64_t id) const {
    for (const auto& n : appdata::AppData::nodeGroupList[0]["node_list"])
      if (n["node_id"] == id) return n;
    return nullptr;
  }

  // Faults of every core the runner starts (probe cores by their outbound tags);
  // the cores always dial plainly, so the echo sees the node's own address.
  void coreFaults(Json faults) {
    faults["plain_dial"] = Json::array({"*"});
    std::ofstream(dir_ / "standin-core-faults.json") << faults.dump();
  }
  // The runner's own copy of the core: a copy started from there is a left-over core.
  const std::string& coreProgram() const { return runner_->corePath; }
  // "runner.diag": the pretend state, the scripts and the fixes asked for.
  Json diag(const Json& argument = Json::object()) { return runner_->diag(argument); }

  bool connect() { return run(ProxyService::startProxy()).value_or(false); }
  // Every log the runner and the cores wrote in the run directory.
  std::string runnerLogs() const {
    std::string all;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(runner_->runDirectory())) {
      if (!entry.is_regular_file() || entry.path().extension() != ".log") continue;
      std::ifstream in(entry.path());
      all += std::string(std::istreambuf_iterator<char>(in), {});
    }
    return all;
  }

  static std::string target() { return service_->tlsRoot() + "/generate_204"; }
  static std::string reference() { return service_->tlsRoot() + "/exit-ip"; }
  // A platform of the signed-in account whose node probes aim at the service.
  static WindowsDiagPlatform platform() {
    WindowsDiagPlatformOptions options;
    options.nodeProbeTarget = target();
    options.nodeProbeReference = reference();
    return WindowsDiagPlatform(options);
  }

  static inline std::unique_ptr<standins::StandinService> service_;
  standins::TrojanNode mo_{authority_, {"127.0.0.7", "mo-password", "mo.node.test"}};
  std::optional<StandinRunner> runner_;
  std::optional<runner::ScopedChannels> scoped_;
};

}  // namespace zvk::troubleshoot::testing
