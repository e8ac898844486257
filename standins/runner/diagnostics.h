// The stand-in runner's diagnostic methods of the proxy-service channel (the
// troubleshooter's window on the computer). What this machine can answer is
// answered for real: TCP connections and ports on loopback, the core file,
// a left-over core process and isolated probe cores. What only Windows knows
// (software, the system proxy setting, TUN, the direct adapter, reserved
// ports, Winsock reset, the date settings) is a pretend state with the
// answers of a clean machine, which a test can script per method.
// Socket errors are Winsock numbers (10061 refused, 10060 timed out, ...).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/system/error_code.hpp>

#include "core_process.h"
#include "run_directory.h"
#include "runner_host.h"

namespace zvk::standin {

// The Winsock number of a failed TCP connection (0 for none).
int winsockError(const boost::system::error_code& error);

struct DiagnosticsOptions {
  std::string coreProgram;
  // The size the installed core should have; the program's size at start when absent.
  std::optional<std::int64_t> expectedCoreSize;
};

class DiagnosticsStandin {
 public:
  // `coreRunning`: whether the runner's own core runs; `corePorts`: the
  // controller and mixed port it holds (0 when none).
  DiagnosticsStandin(RunnerHost& host, const RunDirectory& runDir, DiagnosticsOptions options,
                     std::function<bool()> coreRunning, std::function<std::pair<int, int>()> corePorts);
  ~DiagnosticsStandin();
  DiagnosticsStandin(const DiagnosticsStandin&) = delete;
  DiagnosticsStandin& operator=(const DiagnosticsStandin&) = delete;

  // The answer of a method from now on, in place of the real or pretend one;
  // null clears it. A scripted {"error": {"code", "message"}} fails the call.
  void script(const std::string& method, Json answer);
  // "runner.diag": {"script": {method: answer}}, {"systemProxy": {"enabled", "server"}},
  // {"reservedPorts": [[from, to], ...]}, {"directAddress": text | null},
  // {"probeSelector": "drifted" | "refusing" | null}, {"clear": true}; answers the state (the pretend settings, the calls of
  // fixes and the probe cores). nullopt for any other method.
  std::optional<CallResult> command(const std::string& method, const Json& argument);
  Json state() const;
  // The runner's own hold on the system proxy, as a native runner sets it: a
  // core started in system-proxy mode points the pretend setting at its mixed
  // port, and its stop puts back what was there before, unless the setting
  // was changed meanwhile (a test's script, a fix).
  void holdSystemProxy(int mixed);
  void releaseSystemProxy();
  // Ends every probe core (before the runner ends).
  Task<void> shutdown();

 private:
  struct Probe;
  Task<CallResult> answer(std::string method, Json argument);
  Task<Json> probeStart(Json argument);
  Task<Json> probeStop(std::int64_t lease);
  Json core() const;
  Json systemProxy(const Json& argument) const;
  Json residualCore();
  bool stopResidual(std::int64_t ticket);
  bool reserved(int port) const;

  RunnerHost* host_;
  const RunDirectory* runDir_;
  DiagnosticsOptions options_;
  std::function<bool()> coreRunning_;
  std::function<std::pair<int, int>()> corePorts_;
  std::map<std::string, Json> scripts_;
  // The pretend Windows proxy setting of the current user and the settings kept by fixes.
  Json systemProxy_ = {{"enabled", false}, {"server", ""}};
  std::map<std::int64_t, Json> proxyUndo_;
  struct ProxyHold {
    Json before;
    Json ours;
  };
  std::optional<ProxyHold> proxyHold_;
  std::int64_t nextProxyTicket_ = 0;
  Json reservedPorts_ = Json::array();
  Json directAddress_ = "127.0.0.1";
  Json calls_ = Json::array();  // fixes asked for, in order
  Json probeSelector_;           // null, "drifted" or "refusing": how a probe's "diag_selector" misbehaves
  std::map<std::int64_t, std::int64_t> residuals_;  // ticket: process id
  std::int64_t nextResidualTicket_ = 0;
  std::map<std::int64_t, std::unique_ptr<Probe>> probes_;
  std::int64_t nextLease_ = 0;
};

}  // namespace zvk::standin
