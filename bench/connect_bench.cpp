// The client's own share of a connect: from startProxy to connected, minus the
// time the runner (here the in-process fake running the stand-in core) spent
// starting the core. Covers the configuration build and write, the runner
// round trip and the local-port readiness check.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "core/async/spawn.h"
#include "core/settings/settings.h"
#include "core/store/memory_storage.h"
#include "core_config.h"
#include "proxy/connection_state_machine.h"
#include "proxy/proxy_service.h"
#include "runner/testing/fake_channels.h"
#include "shell/global.h"
#include "standin_core.h"

namespace {

using namespace zvk;
using Clock = std::chrono::steady_clock;

void BM_ConnectOverhead(benchmark::State& state) {
  // The process id in the name keeps two runs at the same time out of each other's directory.
  const auto dir = std::filesystem::temp_directory_path() / ("connect-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  ::setenv("ZVK_WINDOWS_RUN_DIRECTORY", dir.c_str(), 1);
  asio::io_context io;
  core::Settings::reset();
  core::runToEnd(io, core::Settings::init(std::make_shared<core::MemoryStorage>()));
  const Json node = {{"node_id", 1}, {"name", "HK 01"}, {"server_ip", "127.0.0.5"}, {"server_port", 443},
                     {"password", "pw"}, {"ssl_sni", "hk.node.test"}, {"protocols", Json::array({"trojan"})}};
  shell::Global::nodeGroupList = Json::array({{{"name", "g"}, {"node_list", Json::array({node})}}});
  // The selected node is the same object as the one in the group list above, so the selection and
  // the list agree.
  shell::Global::localData = {{"selectedNode", node}, {"selectedProxyMode", 3}};

  runner::FakeChannels channels;
  // Declared after channels, so it is destroyed before the object it refers to.
  runner::ScopedChannels scoped(channels);
  std::ostringstream coreLog;
  std::unique_ptr<standins::StandinCore> core;
  // Written by the startVPN handler and read by the loop after each connect, which is how the
  // runner's share gets subtracted.
  Clock::duration coreStart{};
  // The handler captures locals by reference and runs while runToEnd drives the connect, so core,
  // coreLog and dir must outlive the loop.
  channels.respond(runner::kProxyServiceChannel, "startVPN", [&](const Json& request) -> Json {
    const auto began = Clock::now();
    // The configuration travels as a string inside the request, so it has to be parsed a second
    // time here.
    auto checked = standins::checkConfig(Json::parse(request["configJson"].get<std::string>()), "psox_config.json");
    core = std::make_unique<standins::StandinCore>(*checked.config, coreLog, dir);
    const auto error = core->start();
    coreStart = Clock::now() - began;
    return error.empty() ? Json{{"state", "ready"}} : Json{{"state", "failed"}, {"stderr_tail", error}};
  });
  channels.respond(runner::kProxyServiceChannel, "stopVPN", [&](const Json&) {
    core.reset();
    return Json(true);
  });
  channels.reply(runner::kProxyServiceChannel, "setLogEnabled", nullptr);

  for (auto _ : state) {
    const auto began = Clock::now();
    const auto connected = core::runToEnd(io, proxy::ProxyService::startProxy());
    // If the connect takes 130 ms and the handler spent 90 ms of it, 40 ms is reported.
    const auto overhead = Clock::now() - began - coreStart;
    if (connected != true) state.SkipWithError("the connect failed");
    // UseManualTime makes this the reported time, so each iteration has to set it.
    state.SetIterationTime(std::chrono::duration<double>(overhead).count());
    state.PauseTiming();
    // Each iteration must begin disconnected. The stop runs to its end and its manual disconnect
    // mark is cleared before the next startProxy.
    core::runToEnd(io, proxy::ProxyService::stopProxy(true));
    proxy::ProxyService::clearManualDisconnectRequested("user_manual_connect");
    state.ResumeTiming();
  }
  // The core was given dir, so it is destroyed before the directory is removed.
  core.reset();
  proxy::ProxyService::resetForTests();
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ConnectOverhead)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
