// The troubleshooter's platform against the stand-in runner in-process: its
// proxy-service channel starts the stand-in core as a process for the
// connection and for every isolated probe core, and answers the diagnostic
// methods for real where this machine can. Debian's trojan servers are the
// nodes; the cores dial plainly from each node's loopback address, so an
// echo names the node that carried a request.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <thread>

#include "api/request/tls_policy.h"
#include "core/store/test_dir.h"
#include "proxy/testing/proxy_road_fixture.h"
#include "proxy_service.h"
#include "run_directory.h"
#include "runner/host_channels.h"
#include "runner_host.h"
#include "service/service.h"
#include "troubleshoot/platform/windows_diag_platform.h"

namespace zvk::troubleshoot::testing {

class StandinRunnerTest : public proxy::testing::ProxyRoadTest {
 protected:
  // The probes' targets are HTTPS, as the connectivity check is: the stand-in service serves them.
  static void SetUpTestSuite() {
    service_ = std::make_unique<standins::StandinService>();
    service_->start();
    api::TlsPolicy::addTrustAnchorPem(service_->authorityPem());
  }
  static void TearDownTestSuite() { service_.reset(); }

  void SetUp() override {
    ProxyRoadTest::SetUp();
    // The app and the runner share one run directory, as on Windows.
    runDir_ = std::make_unique<standin::RunDirectory>(dir_.string());
    host_ = std::make_unique<standin::RunnerHost>(runnerLoop_);
    // A copy of the core of its own: a left-over core is then one of this test's making.
    std::filesystem::copy_file(ZVK_STANDIN_CORE_PROGRAM, coreProgram());
    standin::ProxyServiceOptions options;
    options.coreProgram = coreProgram();
    runner_ = std::make_unique<standin::ProxyServiceStandin>(*host_, *runDir_, options);
    hostChannels_ = std::make_unique<runner::HostChannels>(io_.get_executor(), host_->host());
    scoped_ = std::make_unique<runner::ScopedChannels>(*hostChannels_);
    serving_ = std::thread([this] { runnerLoop_.run(); });
    // Three nodes: the selected one in Hong Kong, one in Japan, one in Macau (the same region).
    appdata::AppData::nodeGroupList = Json::array({{{"name", "演示线路"},
                                                    {"node_list", Json::array({node(hk_, 11, "hk"), node(jp_, 12, "jp"),
                                                                               node(mo_, 13, "mo")})}}});
    appdata::AppData::localData["selectedNode"] = node(hk_, 11, "hk");
    coreFaults(Json::object());
  }
  void TearDown() override {
    if (ProxyService::runningConfig()) run(ProxyService::stopProxy(true));
    onRunner([this]() -> Task<Json> {
      co_await runner_->shutdown();
      co_return nullptr;
    });
    scoped_.reset();
    hostChannels_.reset();
    work_.reset();
    runnerLoop_.stop();
    serving_.join();
    runner_.reset();
    host_.reset();
    runDir_.reset();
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
  std::string coreProgram() const { return programDir_.file("zevkarosox64"); }

  // Runs on the runner's loop and waits for the answer.
  Json onRunner(std::function<Task<Json>()> work) {
    std::promise<Json> answer;
    asio::co_spawn(runnerLoop_, work(), [&](std::exception_ptr, Json value) { answer.set_value(std::move(value)); });
    return answer.get_future().get();
  }
  // "runner.diag": the pretend state, the scripts and the fixes asked for.
  Json diag(const Json& argument = Json::object()) {
    return onRunner([this, argument]() -> Task<Json> { co_return runner_->command("runner.diag", argument)->value(); });
  }

  bool connect() { return run(ProxyService::startProxy()).value_or(false); }
  // What the echo saw of a request through the live mixed port: the address of the node that carried it.
  std::string exitThroughLiveConnection() { return standins::testing::bodyOf(fetch()); }

  // Every log the runner and the cores wrote in the run directory.
  std::string runnerLogs() const {
    std::string all;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(runDir_->path())) {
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
  // Outside the run directory: a core started from here elsewhere is a left-over one.
  core::testing::TestDir programDir_;
  standins::TrojanNode mo_{authority_, {"127.0.0.7", "mo-password", "mo.node.test"}};
  asio::io_context runnerLoop_;
  asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(runnerLoop_);
  std::unique_ptr<standin::RunDirectory> runDir_;
  std::unique_ptr<standin::RunnerHost> host_;
  std::unique_ptr<standin::ProxyServiceStandin> runner_;
  std::unique_ptr<runner::HostChannels> hostChannels_;
  std::unique_ptr<runner::ScopedChannels> scoped_;
  std::thread serving_;
};

}  // namespace zvk::troubleshoot::testing
