// A stand-in app library for the end-to-end tests of the connect road: its
// `main` runs the client's ProxyService over the real C boundary, and the
// runner's command-line socket steers it (the cli_bridge methods below, "logs"
// giving the logged lines that hold a text), so a
// test drives connect, stop, reload, restart, mode change and node switch of
// the real client against the real runner, core and core service.
//
// "ZVK_CONNECT_APP": {"nodeGroupList", "selectedNode", "proxyMode", "settings": {key: value},
// "selfHeal": true, "checks": {"connectivityCheck", "secondaryCheck"}}. With "selfHeal" the application's own seams run (self-heal, the
// network watch, exit verification, reports), and the command "network" ("wifi",
// "ethernet" or "none") is the machine's connectivity changing.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "appdata/app_data.h"
#include "appdata/toasts.h"
#include "core/async/spawn.h"
#include "core/log/log_capture.h"
#include "core/rules/rule_storage.h"
#include "core/settings/settings.h"
#include "core/store/memory_storage.h"
#include "proxy/app_seams.h"
#include "proxy/connection_state_machine.h"
#include "proxy/proxy_service.h"
#include "psox/exit/windows_reality.h"
#include "runner/host_channels.h"

namespace {

using namespace zvk;
using proxy::ProxyService;
using runner::CallResult;

struct App {
  core::LogCapture logs;
  std::vector<std::string> toasts;
  std::optional<Json> connectResult;  // null: nothing (no node or an exception)
  bool connecting = false;
  proxy::ConnectivitySource::Listener network;
};

// Connectivity as the "network" command tells it.
proxy::ConnectivitySource commandedNetwork(App& app) {
  proxy::ConnectivitySource source;
  source.subscribe = [&app](proxy::ConnectivitySource::Listener listener) -> std::shared_ptr<void> {
    app.network = std::move(listener);
    return std::shared_ptr<void>(nullptr, [&app](void*) { app.network = nullptr; });
  };
  source.current = []() -> Task<api::Connectivity> { co_return api::Connectivity::ethernet; };
  return source;
}

Json optionalBool(const std::optional<bool>& value) { return value ? Json(*value) : Json(nullptr); }

int controllerPortOf(const Json& config) {
  const auto address = config["experimental"]["clash_api"].value("external_controller", std::string());
  const auto colon = address.rfind(':');
  return colon == std::string::npos ? 0 : std::atoi(address.c_str() + colon + 1);
}

Json status(const App& app) {
  Json out = {{"state", std::string(proxy::proxyConnectionStateName(proxy::ConnectionStateMachine::current()))},
              {"connecting", app.connecting},
              {"connectResult", app.connectResult.value_or(Json())},
              {"failureDetail", ProxyService::failureDetail()},
              {"tunFallback", ProxyService::tunFallback()},
              {"toasts", app.toasts},
              {"leaseSecret", ProxyService::leaseSecret() ? Json(*ProxyService::leaseSecret()) : Json()},
              {"routeNodeId", proxy::ConnectionStateMachine::routeNodeId() ? Json(*proxy::ConnectionStateMachine::routeNodeId())
                                                                           : Json()}};
  if (const auto& result = ProxyService::lastStartResult()) {
    out["lastStart"] = {{"reason", result->reason}, {"category", result->failureCategory()}, {"detail", result->detail}};
  }
  if (const auto failure = ProxyService::windowsDiagnosticStartFailure()) {
    out["startFailure"] = {{"code", failure->code}, {"issue", std::string(diag::issueName(failure->issue))}};
  }
  if (const auto config = ProxyService::runningConfig()) {
    const int controller = controllerPortOf(*config);
    out["controllerPort"] = controller;
    const auto secret = ProxyService::controllerSecretFor(controller);
    out["secret"] = secret ? Json(*secret) : Json();
    for (const auto& inbound : (*config)["inbounds"])
      if (inbound.value("tag", "") == "mixed-in") out["mixedPort"] = inbound["listen_port"];
  }
  return out;
}

Task<void> connect(App& app) {
  app.connecting = true;
  app.connectResult.reset();
  const auto result = co_await ProxyService::startProxy();
  app.connectResult = optionalBool(result);
  app.connecting = false;
}

Task<CallResult> command(App& app, std::string method, Json argument) {
  // The runner's front end hands the argument over as text: JSON when it reads as JSON.
  if (argument.is_string()) {
    auto parsed = Json::parse(argument.get<std::string>(), nullptr, false);
    if (!parsed.is_discarded()) argument = std::move(parsed);
  }
  if (method == "status") co_return CallResult::reply(status(app));
  if (method == "logged") co_return CallResult::reply(argument.is_string() && app.logs.contains(argument.get<std::string>()));
  if (method == "logs" && argument.is_string()) {
    // The logged lines holding the text, for a failing test to show.
    Json lines = Json::array();
    for (const auto& line : app.logs.lines())
      if (line.message.find(argument.get<std::string>()) != std::string::npos) lines.push_back(line.message);
    co_return CallResult::reply(lines);
  }
  if (method == "connect") {
    // Answered at once: a start may take longer than the front end waits.
    ProxyService::clearManualDisconnectRequested("user_manual_connect");
    core::spawnDetached(co_await asio::this_coro::executor, connect(app));
    co_return CallResult::reply(true);
  }
  if (method == "disconnect") {
    const bool stopped = co_await ProxyService::stopProxy(true);
    co_return CallResult::reply(stopped);
  }
  if (method == "reload") {
    const auto source = argument == "config_sync" ? proxy::ProxyReloadSource::configSync : proxy::ProxyReloadSource::other;
    const auto result = co_await ProxyService::reloadProxy(source);
    co_return CallResult::reply(optionalBool(result));
  }
  if (method == "restart") {
    co_await ProxyService::restartProxy();
    co_return CallResult::reply(true);
  }
  if (method == "mode" && argument.is_number_integer()) {
    appdata::AppData::localData["selectedProxyMode"] = argument;
    const int mode = co_await ProxyService::setProxyMode(argument.get<int>());
    co_return CallResult::reply(mode);
  }
  if (method == "select" && argument.is_object()) {
    appdata::AppData::selectNode(argument);
    const bool handled = co_await ProxyService::switchNodeViaSelector();
    co_return CallResult::reply({{"handled", handled}, {"selectorError", ProxyService::lastSelectorError()}});
  }
  if (method == "setting" && argument.is_object() && argument.value("key", Json()).is_string()) {
    co_await core::Settings::setNode(argument["key"].get<std::string>(), argument.value("value", Json()));
    co_return CallResult::reply(true);
  }
  if (method == "network" && argument.is_string()) {
    const auto word = argument.get<std::string>();
    const auto kind = word == "wifi" ? api::Connectivity::wifi : word == "none" ? api::Connectivity::none : api::Connectivity::ethernet;
    if (app.network) app.network(kind);
    co_return CallResult::reply(static_cast<bool>(app.network));
  }
  co_return CallResult::failure("bad_command", "unknown command or argument");
}

Task<void> prepare(const Json& setup) {
  co_await core::Settings::init(std::make_shared<core::MemoryStorage>());
  const Json settings = setup.value("settings", Json::object());
  for (const auto& [key, value] : settings.items()) co_await core::Settings::setNode(key, value);
}

using WorkGuard = asio::executor_work_guard<asio::io_context::executor_type>;

Task<void> quit(asio::io_context& io, WorkGuard& work) {
  co_await ProxyService::stopProxy(true);
  work.reset();
  io.stop();
}

int run(const ZvkRunnerHost* host) {
  const char* text = std::getenv("ZVK_CONNECT_APP");
  const Json setup = Json::parse(text ? text : "{}", nullptr, false);
  if (!setup.is_object()) return 2;
  asio::io_context io;
  runner::HostChannels channels(io.get_executor(), host);
  runner::ScopedChannels scoped(channels);
  App app;
  const auto previousToasts = appdata::Toasts::setSink([&app](const appdata::Toast& toast) { app.toasts.push_back(toast.text); });
  proxy::ConnectionStateMachine::install({io.get_executor(), nullptr, [](const Json&) {}});
  core::runToEnd(io, prepare(setup));
  // Only now: running to the end of the preparation waits for the loop to drain.
  WorkGuard work = asio::make_work_guard(io);
  appdata::AppData::nodeGroupList = setup.value("nodeGroupList", Json::array());
  // Bound as the app binds it at start: self-heal looks node records up by id there.
  core::RuleStorage::bind([]() -> core::StorageInterface* { return nullptr; },
                          []() -> const Json& { return appdata::AppData::nodeGroupList; });
  // The connectivity checks of self-heal, kept on loopback.
  const Json checks = setup.value("checks", Json::object());
  if (checks.value("connectivityCheck", Json()).is_string()) psox::WindowsReality::connectivityCheckUrl = checks["connectivityCheck"];
  if (checks.value("secondaryCheck", Json()).is_string())
    psox::WindowsReality::secondaryConnectivityCheckUrl = checks["secondaryCheck"];
  appdata::AppData::localData = {{"selectedNode", setup.value("selectedNode", Json())},
                                  {"selectedProxyMode", setup.value("proxyMode", 3)}};
  std::unique_ptr<proxy::AppProxySeams> seams;
  if (setup.value("selfHeal", false) == true) {
    seams = std::make_unique<proxy::AppProxySeams>(io.get_executor(), commandedNetwork(app));
    proxy::ProxySeams::install(seams.get());
  }

  auto commands = channels.handle(runner::kCliBridgeChannel, [&app](std::string method, Json argument) {
    return command(app, std::move(method), std::move(argument));
  });
  bool quitting = false;
  channels.onQuit([&] {
    if (quitting) return;
    quitting = true;
    // A core the app still runs is the runner's to stop when it ends.
    core::spawnDetached(io, quit(io, work));
  });
  std::printf("READY\n");
  std::fflush(stdout);
  io.restart();
  io.run();
  proxy::ProxySeams::install(nullptr);
  seams.reset();
  appdata::Toasts::setSink(previousToasts);
  return 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int zvkConnectAppMain(const ZvkRunnerHost* host) __asm__("main");
int zvkConnectAppMain(const ZvkRunnerHost* host) { return run(host); }
