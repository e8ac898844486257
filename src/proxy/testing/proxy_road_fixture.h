// The connect road's test fixture: the in-process runner fake, whose startVPN
// runs the stand-in core in-process, with Debian's trojan server as the nodes,
// and loopback servers the core's traffic reaches.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>

#include <boost/asio/executor_work_guard.hpp>

#include "appdata/app_data.h"
#include "appdata/toasts.h"
#include "core/async/clock.h"
#include "core/async/spawn.h"
#include "core/log/log_capture.h"
#include "core/rules/rule_storage.h"
#include "core/settings/settings.h"
#include "core/fs/path_text.h"
#include "core/store/memory_storage.h"
#include "core/store/test_dir.h"
#include "core/testing/environment.h"
#include "proxy/connection_state_machine.h"
#include "proxy/proxy_seams.h"
#include "proxy/proxy_service.h"
#include "proxy/self_heal/data_plane.h"
#include "proxy/session_ports.h"
#include "psox/exit/controller_client.h"
#include "runner/testing/fake_channels.h"
#include "core_config.h"
#include "standin_core.h"
#include "testing/loopback_peers.h"
#include "trojan/trojan_node.h"

namespace zvk::proxy::testing {


namespace asio = boost::asio;
using State = ProxyConnectionState;
using runner::kProxyServiceChannel;
using namespace std::chrono_literals;

using standins::testing::EchoServer;
using standins::testing::fetchThrough;
using standins::testing::freePort;

// A call on the core's controller; the status, 0 without an answer.
inline int controllerStatus(int port, const std::string& target, const std::optional<std::string>& secret) {
  return standins::testing::statusOf(standins::testing::controllerRequest(port, target, secret));
}

// Records what the road hands to the later parts.
class RecordingSeams final : public ProxySeams {
 public:
  void showClientDiagnosticsFailure(const std::string& hint, const std::string&) override { hints.push_back(hint); }
  void startSelfHeal() override { ++selfHealStarts; }
  // The core watch's start, when a test runs it.
  void startHealthCheck() override {
    if (onHealthCheck) onHealthCheck();
  }
  std::function<void()> onHealthCheck;
  // The periodic trim would keep a loop that runs to its end busy for good.
  void ensureConnectedLogTrimTimer(const asio::any_io_executor&) override {}
  std::vector<std::string> toasts, hints;
  int selfHealStarts = 0;
};

class FakeProcessTable final : public ProcessTable {
 public:
  Task<std::optional<bool>> imageRunning(std::string imageName) override {
    asked.push_back(imageName);
    co_return running;
  }
  std::vector<std::string> asked;
  bool running = true;
};

class ProxyRoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_);
    core::testing::setEnvironment("ZVK_WINDOWS_RUN_DIRECTORY", core::fs::textOf(dir_));
    core::testing::setEnvironment("SSL_CERT_FILE", core::fs::textOf(authority_.caFile()));
    ProxyService::resetForTests();
    ConnectionStateMachine::resetForTests();
    ConnectionStateMachine::install({io_.get_executor(), nullptr, [](const Json&) {}});
    SessionPorts::resetForTests();
    previousToasts_ = appdata::Toasts::setSink([this](const appdata::Toast& toast) { toasts_.push_back(toast.text); });
    core::Settings::reset();
    run(core::Settings::init(storage_));
    // Never the fixed default port: other tests run beside this one.
    run(core::Settings::setNode("nodeCustomMixedPort", freePort()));
    // The data-plane probe stays on loopback.
    run(core::Settings::setNode(DataPlane::kDnsHostKey, "localhost"));
    run(core::Settings::setNode(DataPlane::kDomesticKey, "127.0.0.1:1"));
    run(core::Settings::setNode(DataPlane::kOverseasKey, "127.0.0.1:1"));
    appdata::AppData::nodeGroupList = Json::array(
        {{{"name", "演示线路"}, {"node_list", Json::array({hk_.nodeRecord(11, "HK 01"), jp_.nodeRecord(12, "JP 02")})}}});
    appdata::AppData::localData = {{"selectedNode", hk_.nodeRecord(11, "HK 01")}, {"selectedProxyMode", 3}};
    channels_.respond(kProxyServiceChannel, "startVPN", [this](const Json& request) { return startCore(request); });
    channels_.respond(kProxyServiceChannel, "reloadProxy", [this](const Json& request) { return startCore(request); });
    channels_.respond(kProxyServiceChannel, "stopVPN", [this](const Json&) {
      core_.reset();
      return Json(true);
    });
    channels_.reply(kProxyServiceChannel, "isCurrentProcessAdmin", false);
    channels_.reply(kProxyServiceChannel, "setLogEnabled", nullptr);
    ProxyService::installProcessTable(&processes_);
  }
  void TearDown() override {
    core_.reset();
    // A failed test shows what the client and the core logged.
    if (HasFailure()) {
      for (const auto& line : logs_.lines()) std::cerr << "[" << line.tag << "] " << line.message << "\n";
      std::cerr << "core log:\n" << coreLog_.str();
    }
    appdata::Toasts::setSink(previousToasts_);
    SessionPorts::resetForTests();
    ProxyService::installProcessTable(nullptr);
    ProxyService::resetForTests();
    ConnectionStateMachine::resetForTests();
    core::Settings::reset();
    appdata::AppData::localData = Json::object();
    appdata::AppData::nodeGroupList = Json::array();
    std::filesystem::remove_all(dir_);
  }

  // The runner's start: the stand-in core in-process on the configuration it is given.
  Json startCore(const Json& request) {
    core_.reset();
    startRequests.push_back(request);
    if (!startsCore) return {{"state", "ready"}};
    auto checked = standins::checkConfig(Json::parse(request["configJson"].get<std::string>()),
                                         request["configPath"].get<std::string>());
    if (!checked.config) return {{"state", "failed"}, {"reason", "process_died"}, {"stderr_tail", checked.error}};
    core_ = std::make_unique<standins::StandinCore>(*checked.config, coreLog_, dir_);
    const auto error = core_->start();
    if (!error.empty()) {
      core_.reset();
      // A port another program took since it was picked (tests beside this one
      // pick ports too): the runner's answer for it, so the client picks again.
      const bool taken = error.find("address already in use") != std::string::npos;
      return {{"state", "failed"}, {"reason", taken ? "port_conflict" : "process_died"}, {"stderr_tail", error}};
    }
    return {{"state", "ready"}, {"api_ready", true}, {"process_alive", true}};
  }

  // Runs on the virtual clock once a test asked for it, else on real time (cores answer from their own threads).
  template <class T>
  T run(Task<T> task) {
    if (virtualClock_) return clock_.run(io_, std::move(task));
    return core::runToEnd(io_, std::move(task));
  }
  void useVirtualTime() { virtualClock_.emplace(clock_); }
  // Runs the loop until the condition holds (real time); false when it did not
  // within the limit, so the test fails rather than wait for ctest's time-out.
  [[nodiscard]] bool runUntil(const std::function<bool()>& condition, std::chrono::seconds limit = 120s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Held open, an idle loop waits for another thread's post rather than spinning.
    const auto held = asio::make_work_guard(io_);
    io_.restart();
    while (!condition()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      io_.run_one_for(50ms);
    }
    return true;
  }

  int mixedPort() const {
    const auto& config = *ProxyService::runningConfig();
    for (const auto& inbound : config["inbounds"])
      if (inbound["tag"] == "mixed-in") return inbound["listen_port"].get<int>();
    return 0;
  }
  int controllerPort() const {
    const auto address = (*ProxyService::runningConfig())["experimental"]["clash_api"]["external_controller"].get<std::string>();
    return std::stoi(address.substr(address.rfind(':') + 1));
  }
  // A web request through the mixed port (loopback goes direct, as the core routes it).
  // A core that keeps the request and answers nothing fails the check that reads
  // the answer instead of holding the test until ctest's timeout.
  std::string fetch() { return fetchThrough(mixedPort(), "127.0.0.1", echo_.port(), std::chrono::seconds(30)); }
  // The core's delay test through the main selector: it goes through the node in use.
  int probeThroughSelector() {
    const auto target = psox::ControllerClient::delayTarget(
        "trojan-out", "timeout=3000&url=" + psox::ControllerClient::encode("http://" + destination() + "/"));
    return controllerStatus(controllerPort(), target, ProxyService::controllerSecretFor(controllerPort()));
  }
  std::string destination() const { return "127.0.0.1:" + std::to_string(echo_.port()); }

  core::testing::TestDir testDir_;
  std::filesystem::path dir_ = core::fs::pathOf(testDir_.path());
  standins::TrojanAuthority authority_{dir_ / "nodes"};
  standins::TrojanNode hk_{authority_, {"127.0.0.5", "hk-password", "hk.node.test"}};
  standins::TrojanNode jp_{authority_, {"127.0.0.6", "jp-password", "jp.node.test"}};
  EchoServer echo_;
  asio::io_context io_;
  core::VirtualClock clock_;
  std::optional<core::ScopedClock> virtualClock_;
  runner::FakeChannels channels_;
  runner::ScopedChannels scopedChannels_{channels_};
  RecordingSeams seams_;
  std::shared_ptr<core::MemoryStorage> storage_ = std::make_shared<core::MemoryStorage>();
  FakeProcessTable processes_;
  std::ostringstream coreLog_;
  std::unique_ptr<standins::StandinCore> core_;
  std::vector<Json> startRequests;
  bool startsCore = true;
  std::vector<std::string> toasts_;
  appdata::Toasts::Sink previousToasts_;
  core::LogCapture logs_;

  struct SeamsGuard {
    explicit SeamsGuard(ProxySeams& s) { ProxySeams::install(&s); }
    ~SeamsGuard() { ProxySeams::install(nullptr); }
  } seamsGuard_{seams_};
};

}  // namespace zvk::proxy::testing
