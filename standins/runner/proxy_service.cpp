#include "proxy_service.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/async/spawn.h"
#include "core/rules/node_data_provider.h"
#include "platform/system.h"
#include "psox/rule_tester.h"
#include "route_check.h"
#include "runner/channels.h"

namespace zvk::standin {

namespace {

using runner::kLogStreamChannel;
using runner::kProxyServiceChannel;
using runner::kQuickConnectChannel;
using Clock = std::chrono::steady_clock;

std::int64_t msSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

int portOf(const Json& value) {
  if (value.is_number_integer()) return value.get<int>();
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    const auto colon = text.rfind(':');
    try {
      return std::stoi(colon == std::string::npos ? text : text.substr(colon + 1));
    } catch (const std::exception&) {
      return 0;
    }
  }
  return 0;
}

// Where the core writes its log: "log.output" of its configuration, relative
// to its working directory (the run directory); none when it logs to its output.
std::optional<std::string> logOutput(const Json& config, const std::string& runDir) {
  const auto log = config.find("log");
  if (log == config.end() || !log->is_object()) return std::nullopt;
  const auto output = log->find("output");
  if (output == log->end() || !output->is_string() || output->get_ref<const std::string&>().empty()) return std::nullopt;
  const std::filesystem::path path = output->get<std::string>();
  return (path.is_absolute() ? path : std::filesystem::path(runDir) / path).string();
}

}  // namespace

CorePorts corePorts(const Json& config) {
  CorePorts ports;
  if (!config.is_object()) return ports;
  const auto controller = config.value("experimental", Json::object()).value("clash_api", Json::object());
  if (controller.is_object()) ports.controller = portOf(controller.value("external_controller", Json()));
  for (const auto& inbound : config.value("inbounds", Json::array())) {
    if (inbound.is_object() && inbound.value("type", "") == "mixed") ports.mixed = portOf(inbound.value("listen_port", Json()));
  }
  return ports;
}

ProxyServiceStandin::ProxyServiceStandin(RunnerHost& host, const RunDirectory& runDir, ProxyServiceOptions options)
    : host_(&host), runDir_(&runDir), options_(std::move(options)) {
  auto on = [this](const char* method, auto f) {
    host_->method(kProxyServiceChannel, method, [f](Json argument) -> Task<CallResult> { co_return co_await f(std::move(argument)); });
  };
  // A core whose start the app gave up on belongs to nobody: it is stopped
  // unless a later start has replaced it already.
  const auto abandoned = [this](const CallResult& result) {
    if (!result.ok() || !result.value().is_object() || result.value().value("state", "") != "ready") return;
    if (result.value().value("diag_residual_ticket", std::int64_t{0}) != nextTicket_) return;
    core::spawnDetached(host_->loop(), stopAll());
  };
  host_->method(kProxyServiceChannel, "startVPN", [this](Json a) { return startVpn(std::move(a), false); }, abandoned);
  host_->method(kProxyServiceChannel, "reloadProxy", [this](Json a) { return startVpn(std::move(a), true); }, abandoned);
  on("stopVPN", [this](Json a) { return stopVpn(std::move(a)); });
  on("tunLease", [this](Json) -> Task<CallResult> {
    if (!lease_ || !tun_ || !tun_->open()) co_return CallResult::failure("no_lease", "no TUN core runs for this runner");
    co_return CallResult::reply(*lease_);
  });
  on("tunInstallationResult", [this](Json) -> Task<CallResult> {
    co_return CallResult::reply(!options_.coresvcPipe.empty() && pathExists(options_.coresvcPipe));
  });
  on("tunResetInstallFailure", [](Json) -> Task<CallResult> { co_return CallResult::reply(nullptr); });
  on("checkVpnIsOpen", [this](Json a) -> Task<CallResult> {
    const bool tun = a.is_object() && a.value("enableTun", false);
    if (!tun) co_return CallResult::reply(core_ && core_->alive());
    if (!tun_ || !tun_->open()) co_return CallResult::reply(false);
    auto asking = tun_->request(options_.coresvcPipe, R"({"cmd":"status"})", std::chrono::seconds(2));
    const auto status = co_await std::move(asking);
    co_return CallResult::reply(status && status->value("result", "") == "running");
  });
  on("isCurrentProcessAdmin", [](Json) -> Task<CallResult> { co_return CallResult::reply(runsAsAdministrator()); });
  on("setLogEnabled", [this](Json a) -> Task<CallResult> {
    if (!a.is_object() || !a.value("level", Json()).is_string()) co_return CallResult::failure("bad_argument", "level is a text");
    logLevel_ = a["level"].get<std::string>();
    co_return CallResult::reply(nullptr);
  });
  on("testRouteRuntime", [this](Json a) -> Task<CallResult> {
    if (!a.is_object()) co_return CallResult::failure("bad_argument", "a map is expected");
    co_return CallResult::reply(testRouteRuntime(a, runningConfig_));
  });
  on("buildIdentity", [this](Json) -> Task<CallResult> { co_return CallResult::reply(options_.buildIdentity); });
  on("setAutoStartOnBoot", [this](Json a) -> Task<CallResult> {
    if (!a.is_object() || !a.value("enable", Json()).is_boolean()) {
      co_return CallResult::failure("bad_argument", "enable is a boolean");
    }
    if (autoStartFails_) co_return CallResult::failure("autostart_failed", "the start-up entry could not be written");
    autoStartCalls_.push_back({{"enable", a["enable"]}});
    co_return CallResult::reply(nullptr);
  });
  // The troubleshooter's methods (diagSoftware and the rest).
  diagnostics_ = std::make_unique<DiagnosticsStandin>(
      *host_, *runDir_, DiagnosticsOptions{.coreProgram = options_.coreProgram},
      [this] { return (core_ && core_->alive()) || coreStopping_; },
      [this] {
        const auto ports = corePorts(runningConfig_);
        return std::pair{ports.controller, ports.mixed};
      });

  host_->method(kQuickConnectChannel, "takeRequest", [this](Json) -> Task<CallResult> {
    co_return CallResult::reply(options_.quickConnectRequest);
  });
  host_->method(kQuickConnectChannel, "complete", [this](Json answer) -> Task<CallResult> {
    quickConnectAnswer_ = std::move(answer);
    co_return CallResult::reply(nullptr);
  });
}

ProxyServiceStandin::~ProxyServiceStandin() {
  if (tun_) tun_->close();
}

Json ProxyServiceStandin::state() const {
  return {{"autoStartOnBoot", autoStartCalls_}, {"autoStartMode", autoStartFails_ ? "fail" : "ok"}};
}

std::optional<CallResult> ProxyServiceStandin::command(const std::string& method, const Json& argument) {
  if (auto answer = diagnostics_->command(method, argument)) return answer;
  if (method != "runner.autoStart") return std::nullopt;
  const Json mode = argument.is_object() ? argument.value("mode", Json()) : Json();
  if (mode != "ok" && mode != "fail") {
    return CallResult::failure("bad_command", "runner.autoStart takes {\"mode\": \"ok\" | \"fail\"}");
  }
  autoStartFails_ = mode == "fail";
  return CallResult::reply(true);
}

Json ProxyServiceStandin::failed(Json reply, const std::string& reason, const std::string& detail) {
  reply["state"] = "failed";
  reply["reason"] = reason;
  reply["detail"] = detail;
  runDir_->write("sox_last_error.log", reason + ": " + detail + "\n");
  reply["last_error_log"] = reason + ": " + detail;
  return reply;
}

void ProxyServiceStandin::record(const std::string& method, const Json& reply) {
  runDir_->append("startup_timing.log", method + " state=" + reply.value("state", std::string()) +
                                            " reason=" + reply.value("reason", std::string()) +
                                            " elapsed_ms=" + std::to_string(reply.value("elapsed_ms", 0)));
}

Task<CallResult> ProxyServiceStandin::startVpn(Json argument, bool reload) {
  const auto started = Clock::now();
  const std::string method = reload ? "reloadProxy" : "startVPN";
  if (!argument.is_object() || !argument.value("configPath", Json()).is_string()) {
    co_return CallResult::failure("bad_argument", "configPath is a text");
  }
  co_await stopAll();
  Json reply = {{"state", "failed"},  {"reason", ""},     {"api_ready", false}, {"process_alive", false},
                {"elapsed_ms", 0},    {"error_code", 0},  {"detail", ""},       {"stderr_tail", ""},
                {"diag_residual_ticket", ++nextTicket_}, {"attempt_id", argument.value("attemptId", Json())}};
  const auto configPath = argument["configPath"].get<std::string>();
  const auto text = argument.value("configJson", Json()).is_string() ? std::optional(argument["configJson"].get<std::string>())
                                                                       : readFile(configPath);
  CallResult result = CallResult::reply(nullptr);
  if (!text) {
    reply["error_code"] = 2;
    result = CallResult::reply(failed(reply, "config_missing", "cannot read " + configPath));
  } else if (argument.value("enableTun", false)) {
    result = co_await startTun(*text, reply);
  } else {
    const Json config = Json::parse(*text, nullptr, false);
    if (config.is_discarded()) {
      result = CallResult::reply(failed(reply, "config_invalid", "the configuration is not JSON"));
    } else {
      // Proxy mode 4 only opens the local port and leaves the system proxy alone.
      const Json mode = argument.value("proxyMode", Json());
      const bool systemProxy = !(mode.is_number_integer() && mode.get<int>() == 4);
      result = co_await startLocal(config, configPath, reply, systemProxy);
    }
  }
  Json out = result.value();
  out["elapsed_ms"] = msSince(started);
  record(method, out);
  co_return CallResult::reply(std::move(out));
}

Task<CallResult> ProxyServiceStandin::startLocal(const Json& config, const std::string& configPath, Json reply,
                                                 bool systemProxy) {
  const auto ports = corePorts(config);
  if (ports.controller <= 0 || ports.mixed <= 0) co_return CallResult::reply(failed(reply, "config_invalid", "no controller or mixed port"));
  const bool taken = co_await portListening(static_cast<std::uint16_t>(ports.mixed));
  if (taken) {
    co_return CallResult::reply(failed(reply, "port_conflict", "port " + std::to_string(ports.mixed) + " is in use"));
  }
  auto executor = co_await asio::this_coro::executor;
  if (!log_) {
    log_ = std::make_unique<LogBatcher>(executor, [this](const std::string& event) { host_->emit(kLogStreamChannel, event); });
  }
  // A new core's log starts on a clean page.
  log_->clear();
  logFile_.reset();
  if (const auto output = logOutput(config, runDir_->path())) {
    logFile_ = std::make_unique<LogFileFollower>(executor, *output, [this](const std::string& line) { log_->add(line); });
  }
  core_ = std::make_unique<CoreProcess>(executor, [this](const std::string& line) {
    runDir_->append("sox_stderr.log", line);
    log_->add(line);
  });
  if (const int error = core_->launch(options_.coreProgram, configPath, runDir_->path()); error != 0) {
    reply["error_code"] = error;
    core_.reset();
    co_return CallResult::reply(failed(reply, "process_create_failed", "cannot start the core"));
  }
  // A stop that comes while this start waits takes the core away: the start then fails.
  CoreProcess* const launched = core_.get();
  const auto ours = [this, launched] { return core_ && core_.get() == launched; };
  const auto deadline = Clock::now() + options_.readyLimit;
  bool controller = false, mixed = false;
  while (Clock::now() < deadline && ours() && core_->alive()) {
    if (!controller) controller = co_await portListening(static_cast<std::uint16_t>(ports.controller));
    if (!mixed) mixed = co_await portListening(static_cast<std::uint16_t>(ports.mixed));
    if (controller && mixed) break;
    co_await core::Clock::current().sleep(std::chrono::milliseconds(50));
  }
  if (!ours()) co_return CallResult::reply(failed(reply, "process_exited", "the core was stopped during its start"));
  reply["process_alive"] = core_->alive();
  reply["api_ready"] = controller;
  reply["stderr_tail"] = core_->tail();
  if (controller && mixed && core_->alive()) {
    reply["state"] = "ready";
    reply["reason"] = "ok";
    reply["localPort"] = ports.mixed;
    runningConfig_ = config;
    if (systemProxy) diagnostics_->holdSystemProxy(ports.mixed);
    co_return CallResult::reply(reply);
  }
  reply["core_error"] = core_->errorLine();
  const bool alive = core_->alive();
  const auto failedCore = std::move(core_);
  co_await failedCore->stop();
  endLogFile();
  if (!alive) co_return CallResult::reply(failed(reply, "process_exited", reply["core_error"].get<std::string>()));
  co_return CallResult::reply(failed(reply, controller ? "port_timeout" : "api_timeout_alive", "the core did not listen in time"));
}

Task<CallResult> ProxyServiceStandin::startTun(const std::string& configJson, Json reply) {
  reply["tun_elevation"] = "service";
  if (options_.coresvcPipe.empty()) co_return CallResult::reply(failed(reply, "service_unavailable", "no core service"));
  tun_ = std::make_unique<TunSession>(co_await asio::this_coro::executor);
  auto asking = tun_->request(options_.coresvcPipe, R"({"cmd":"start","config":)" + configJson + "}",
                              options_.readyLimit + std::chrono::seconds(5));
  const auto answer = co_await std::move(asking);
  if (!answer) {
    tun_.reset();
    co_return CallResult::reply(failed(reply, "service_unavailable", "the core service did not answer"));
  }
  const auto word = answer->value("result", std::string());
  if (word != "running") {
    tun_.reset();
    co_return CallResult::reply(failed(reply, word.empty() ? "service_refused" : word, "the core service refused the start"));
  }
  lease_ = Json{{"auth", answer->value("auth", std::string())},
                {"mixed", portOf(answer->value("mixed", Json()))},
                {"control", portOf(answer->value("control", Json()))}};
  reply["state"] = "ready";
  reply["reason"] = "ok";
  reply["api_ready"] = true;
  reply["process_alive"] = true;
  reply["localPort"] = (*lease_)["mixed"];
  runningConfig_ = Json::parse(configJson, nullptr, false);
  if (runningConfig_.is_discarded()) runningConfig_ = nullptr;
  co_return CallResult::reply(reply);
}

Task<void> ProxyServiceStandin::stopAll() {
  // One stop at a time: a stop asked for while another runs (an abandoned
  // start's and the next start's, or the quit's) waits for that one, so the
  // next core starts only once the old one is gone.
  co_await stopping_.run([this]() -> Task<bool> {
    co_await stopNow();
    co_return true;
  });
}

Task<void> ProxyServiceStandin::stopNow() {
  // The stop owns what it stops: a start that comes meanwhile cannot free the
  // core under it.
  if (auto core = std::move(core_)) {
    coreStopping_ = true;
    co_await core->stop();
    coreStopping_ = false;
    endLogFile();
    diagnostics_->releaseSystemProxy();
  }
  if (auto tun = std::move(tun_)) {
    if (tun->open()) {
      auto asking = tun->request(options_.coresvcPipe, R"({"cmd":"stop"})", std::chrono::seconds(3));
      co_await std::move(asking);
    }
    tun->close();
  }
  lease_.reset();
  runningConfig_ = nullptr;
}

void ProxyServiceStandin::endLogFile() {
  // The core's last lines (its close) still reach the stream.
  if (auto follower = std::move(logFile_)) follower->poll();
}

Task<CallResult> ProxyServiceStandin::stopVpn(Json argument) {
  co_await stopAll();
  if (argument.is_object() && argument.contains("diagnosticResidualTicket")) {
    co_return CallResult::reply({{"running", true}, {"residual_error", 0}, {"residual_cleaned_ms", 0}});
  }
  co_return CallResult::reply(true);
}

}  // namespace zvk::standin
