// The maps exchanged with the desktop runner to start or reload the proxy core
// and to learn a service-run core's controller secret and ports, and the start
// result parsed from the runner's reply with its failure category.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/util/json.h"
#include "diag/windows_startup.h"

namespace zvk::proxy {

// Reply values as the runner sends them: none gives 0 / "", numbers are
// truncated, texts parsed; anything else 0 / its JSON text.
std::int64_t asInt(const Json& value);
std::string asString(const Json& value);

// Every ANSI colour/cursor sequence ("\x1B[...X") removed.
std::string stripAnsi(std::string_view text);
// The core's complaint that a TUN adapter of that name already exists.
bool isTunAdapterConflict(std::string_view text);
// The reply says TUN cannot start on this computer (an unsafe Wintun path, the
// TUN inbound or Wintun failing), and the user did not decline elevation.
bool isWindowsTunUnavailable(const Json& reply);

struct StartVpnRequest {
  std::string configPath;
  std::string configJson;
  int proxyMode = 1;
  bool enableTun = false;
  int localPort = 0;

  Json toJson() const;
};

struct ReloadProxyRequest {
  std::string configPath;
  std::string reloadSource;  // the reload source word
  bool silent = false;
  std::string configJson;
  int proxyMode = 1;
  bool enableTun = false;
  int localPort = 0;
  std::string logLevel;
  std::optional<std::string> flagCode;
  std::string nodeName;

  Json toJson() const;  // logEnabled is always true
};

// The parsed reply of startVPN or reloadProxy.
// The Win32 code and start problem of a failed start, for the troubleshooter.
struct StartDiagnosticFailure {
  int code = 0;
  diag::WindowsStartupIssue issue{};
  bool operator==(const StartDiagnosticFailure&) const = default;
};

struct StartVpnResult {
  bool ok = false;
  std::string state;
  std::string reason;
  bool apiReady = false;
  bool processAlive = false;
  std::int64_t elapsedMs = 0;
  std::int64_t errorCode = 0;
  std::string detail;
  std::string stderrTail;
  std::string lastErrorLog;
  std::string unsafeDetail;
  std::int64_t diagFileError = 0;
  std::int64_t diagnosticResidualTicket = 0;

  // A map, a bare bool from older runners, or anything else (a failure).
  static StartVpnResult fromNative(const Json& reply);

  // The user declined the elevation prompt.
  bool userCancelled() const;
  // "user_cancelled", "core_missing", "tun_adapter_conflict", "port_conflict",
  // "control_api_pending", or the reason itself.
  std::string failureCategory() const;
  // The start's problem; a successful start has one only when the runner
  // found its core file held by another process ("already_running", 32).
  std::optional<StartDiagnosticFailure> diagnosticFailure() const;
  std::map<std::string, std::string> toTagMap() const;
  // "startVPN[state=... reason=... apiReady=... processAlive=... elapsedMs=... errorCode=... detail=...]"
  std::string text() const;
};

// The reply of tunLease: the controller's bearer secret and the core's ports.
struct TunLeaseReply {
  std::string auth;  // exactly 64 characters
  int mixed = 0;
  int control = 0;

  // Nothing unless auth is text of 64 characters and both ports are integers.
  static std::optional<TunLeaseReply> parse(const Json& reply);
};

}  // namespace zvk::proxy
