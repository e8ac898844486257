// What a failed connection attempt tells the user in one line and the service
// in a report: the correlation fields, the base snapshot (settings, node,
// account, masked configuration, log tails), the native start-up report, the
// connection report and the common sender into the client-log queue.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/async/async.h"
#include "core/util/json.h"
#include "proxy/native_start_records.h"

namespace zvk::proxy {

// Readers of the core's log files; nothing when a file gives no text.
struct DiagnosticLogSources {
  std::function<Task<std::optional<std::string>>()> proxySoxLog;    // the core's start-up logs
  std::function<Task<std::optional<std::string>>()> lastErrorLog;   // "sox_last_error.log"
  std::function<Task<std::string>()> netDiagLog;                    // placeholders begin with "（"
};

class ConnectionDiagnostics {
 public:
  static constexpr std::size_t kLogLimit = 4000;

  static void installLogSources(DiagnosticLogSources sources);
  // The self-heal session the reports belong to ("" when none).
  static void setSelfHealSessionId(std::string id);

  static Json diagnosticCorrelation();
  static Task<Json> collectBaseDiagnostics(bool includePsoxConfig = true, bool includePsoxLog = true);

  static std::string startupFailureHint(const std::optional<StartVpnResult>& result);
  static Task<void> reportNativeStartupError(Json node, int mode);
  // `elapsedMs` < 0: not given.
  static Task<void> reportConnectionDiagnostics(std::string nativeError, std::string reason, std::int64_t elapsedMs);
  static Task<std::optional<std::string>> collectNativeErrorContext();
  // The early report of a start still running after its threshold; nothing
  // once the attempt is no longer the current one.
  static Task<void> reportPendingSlowStart(std::string attemptId, int thresholdSeconds, bool mayNeedAuth);
  static std::string lastNLines(const std::string& text);

  static void reportToBackend(const std::string& reason, Json tags, Json context, const std::string& type = "connection_fail");

  // Text of a file that may hold malformed UTF-8 (each bad byte becomes U+FFFD); nothing when absent.
  static Task<std::optional<std::string>> readTextAllowMalformed(const std::string& path);

  static void resetForTests();
};

}  // namespace zvk::proxy
