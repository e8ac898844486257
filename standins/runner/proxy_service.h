// The stand-in runner's proxy-service, log-stream and quick-connect channels:
// it starts the proxy core itself, or through zevkarocoresvc for TUN, and
// answers the rest of the methods as the app expects of a runner.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/async/shared_pending.h"
#include "core_process.h"
#include "diagnostics.h"
#include "log_batcher.h"
#include "log_file_follower.h"
#include "run_directory.h"
#include "runner_host.h"
#include "tun_session.h"

namespace zvk::standin {

struct ProxyServiceOptions {
  std::string coreProgram;       // the stand-in core
  std::string coresvcPipe;       // empty: no core service, TUN starts fail
  core::Clock::Ms readyLimit{15'000};
  Json buildIdentity = Json::object();  // {"version", "commit"}
  Json quickConnectRequest;             // null: no request waiting
};

class ProxyServiceStandin {
 public:
  ProxyServiceStandin(RunnerHost& host, const RunDirectory& runDir, ProxyServiceOptions options);
  ~ProxyServiceStandin();

  // Stops whatever core runs (before the runner ends).
  Task<void> shutdown() { return stopAll(); }
  // What the app completed a quick-connect run with (null until then).
  const std::optional<Json>& quickConnectAnswer() const { return quickConnectAnswer_; }
  const std::string& logLevel() const { return logLevel_; }
  // {"autoStartOnBoot": every argument a successful setAutoStartOnBoot gave,
  //  "autoStartMode": "ok" | "fail"}, for "runner.state".
  Json state() const;
  // "runner.autoStart" {"mode": "ok" | "fail"}: whether setAutoStartOnBoot
  // succeeds from now on; nullopt for any other method.
  std::optional<CallResult> command(const std::string& method, const Json& argument);

 private:
  Task<CallResult> startVpn(Json argument, bool reload);
  Task<CallResult> startLocal(const Json& config, const std::string& configPath, Json reply, bool systemProxy);
  Task<CallResult> startTun(const std::string& configJson, Json reply);
  Task<void> stopAll();
  Task<void> stopNow();
  Task<CallResult> stopVpn(Json argument);
  Json failed(Json reply, const std::string& reason, const std::string& detail);
  void record(const std::string& method, const Json& reply);
  void endLogFile();

  RunnerHost* host_;
  const RunDirectory* runDir_;
  ProxyServiceOptions options_;
  // Before the core: its line callback feeds the batcher.
  std::unique_ptr<LogBatcher> log_;
  std::unique_ptr<CoreProcess> core_;
  // The running core's log file, when its configuration names one: its lines feed the batcher too.
  std::unique_ptr<LogFileFollower> logFile_;
  // A stop has taken the core and waits for it to exit: it still listens, and is still the runner's.
  bool coreStopping_ = false;
  std::unique_ptr<TunSession> tun_;
  core::SharedPending<bool> stopping_;
  std::optional<Json> lease_;
  // The configuration the running core was started with; null while none runs.
  Json runningConfig_;
  std::string logLevel_ = "warn";
  Json autoStartCalls_ = Json::array();
  bool autoStartFails_ = false;
  std::int64_t nextTicket_ = 0;
  std::optional<Json> quickConnectAnswer_;
  std::unique_ptr<DiagnosticsStandin> diagnostics_;
};

// The controller and mixed ports a configuration asks for; 0 when absent.
struct CorePorts {
  int controller = 0;
  int mixed = 0;
};
CorePorts corePorts(const Json& config);

}  // namespace zvk::standin
