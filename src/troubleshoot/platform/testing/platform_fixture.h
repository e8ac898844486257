// What the platform's tests share: fresh process state (a signed-in account,
// settings in memory, no connection, no session ports), check contexts, and
// the stand-in runner in-process on a loop of its own thread, reached the way
// the app reaches it (across the runner's C boundary).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "api/api.h"
#include "api/testing/standin_api_test.h"
#include "appdata/app_data.h"
#include "core/async/spawn.h"
#include "core/settings/settings.h"
#include "core/store/memory_storage.h"
#include "core/store/test_dir.h"
#include "proxy/connection_state_machine.h"
#include "proxy/proxy_service.h"
#include "proxy/session_ports.h"
#include "proxy_service.h"
#include "run_directory.h"
#include "runner/host_channels.h"
#include "runner/testing/fake_channels.h"
#include "runner_host.h"
#include "troubleshoot/platform/testing/handoff.h"
#include "troubleshoot/platform/windows_diag_platform.h"

namespace zvk::troubleshoot::testing {

inline constexpr char kOwner[] = "token-of-the-owner";

// A context whose dependencies have these statuses.
inline DiagContextPtr contextWith(std::map<std::string, DiagStatus> statuses = {}, bool isRecheck = false,
                                  bool afterReconnect = false) {
  std::map<std::string, DiagResult> results;
  for (const auto& [id, status] : statuses) {
    DiagResult result;
    result.status = status;
    results[id] = result;
  }
  return std::make_shared<DiagCheckContext>(std::move(results), isRecheck, afterReconnect);
}

// The process state every platform test starts from, beside the stand-in
// service of the suite (its probe pages are HTTPS targets on loopback).
class PlatformTest : public api::test_support::StandinServiceTest {
 protected:
  // Before the derived fixtures make their platform: it belongs to the account signed in then.
  PlatformTest() {
    api::Api::resetForTests();
    api::Api::setUserToken(kOwner);
  }
  void SetUp() override {
    StandinServiceTest::SetUp();
    appdata::AppData::localData = Json::object();
    appdata::AppData::resetDataForTests();
    core::Settings::reset();
    core::runToEnd(io_, core::Settings::init(std::make_shared<core::MemoryStorage>()));
    proxy::ProxyService::resetForTests();
    proxy::SessionPorts::resetForTests();
    proxy::ConnectionStateMachine::resetForTests();
    proxy::ConnectionStateMachine::install({.executor = io_.get_executor()});
  }
  void TearDown() override {
    proxy::ConnectionStateMachine::resetForTests();
    proxy::SessionPorts::resetForTests();
    proxy::ProxyService::resetForTests();
  }

  template <class T>
  T run(Task<T> task) {
    return core::runToEnd(io_, std::move(task));
  }
  static void setState(proxy::ProxyConnectionState state) {
    proxy::ConnectionStateMachine::forceTransition(state, "test");
  }
};

// The stand-in runner's proxy-service channel in-process, with a copy of the
// stand-in core of its own (so a test can change or remove it).
class StandinRunner {
 public:
  // `runDirectory`: one to share with the app, as on Windows (a fresh one when empty).
  explicit StandinRunner(asio::io_context& appIo, const std::string& runDirectory = {}) {
    std::filesystem::copy_file(ZVK_STANDIN_CORE_PROGRAM, corePath);
    runDir_ = std::make_unique<standin::RunDirectory>(runDirectory.empty() ? dir_.file("run") : runDirectory);
    host_ = std::make_unique<standin::RunnerHost>(loop_);
    standin::ProxyServiceOptions options;
    options.coreProgram = corePath;
    service_ = std::make_unique<standin::ProxyServiceStandin>(*host_, *runDir_, options);
    channels_ = std::make_unique<runner::HostChannels>(appIo.get_executor(), host_->host());
    serving_ = std::thread([this] { loop_.run(); });
  }
  ~StandinRunner() {
    Handoff<bool> stopped;
    asio::co_spawn(loop_, service_->shutdown(), [&](std::exception_ptr) { stopped.set(true); });
    stopped.take();
    channels_.reset();
    work_.reset();
    loop_.stop();
    serving_.join();
  }
  StandinRunner(const StandinRunner&) = delete;
  StandinRunner& operator=(const StandinRunner&) = delete;

  runner::Channels& channels() { return *channels_; }
  const std::string& runDirectory() const { return runDir_->path(); }
  // "runner.diag": scripts and the pretend Windows state; answers that state.
  Json diag(const Json& argument) {
    Handoff<runner::CallResult> answer;
    asio::post(loop_, [&] { answer.set(*service_->command("runner.diag", argument)); });
    return answer.take().value();
  }
  void script(const std::string& method, Json answer) { diag({{"script", {{method, std::move(answer)}}}}); }

 private:
  core::testing::TestDir dir_;

 public:
  const std::string corePath = dir_.file("zevkarosox64");

 private:
  asio::io_context loop_;
  asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(loop_);
  std::unique_ptr<standin::RunDirectory> runDir_;
  std::unique_ptr<standin::RunnerHost> host_;
  std::unique_ptr<standin::ProxyServiceStandin> service_;
  std::unique_ptr<runner::HostChannels> channels_;
  std::thread serving_;
};

}  // namespace zvk::troubleshoot::testing
