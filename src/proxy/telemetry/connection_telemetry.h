// The application's one connection summary, wired to the store, the API and
// the crash-report sinks, kept in sync on a timer; and the connect road's
// attempts, keyed by their attempt id.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/async/async.h"
#include "core/async/clock.h"
#include "core/store/storage_interface.h"
#include "core/util/json.h"
#include "proxy/summary/connection_summary.h"

namespace zvk::proxy {

class ConnectionTelemetry {
 public:
  static constexpr char kStoreKey[] = "daily_connection_v1";
  static constexpr core::Clock::Ms kSyncPeriod{1'800'000};
  static constexpr std::int64_t kReportTimeoutMs = 8000;

  using MetricSink = std::function<void(StartProtocol, std::optional<StartOutcome>, int count, std::int64_t readyMs)>;
  using TraceOpener = std::function<std::shared_ptr<ConnectionTrace>(StartProtocol, std::int64_t startMs, bool recovered)>;

  // Start-up: the loop the summary and its timer run on, and the store (null:
  // the application's store, AppData::store, once start-up has opened it).
  static void bind(asio::any_io_executor executor, std::shared_ptr<core::StorageInterface> store);
  // The loop is going: the timer stops and the summary and open attempts are dropped.
  static void unbind();
  // Crash-report set-up: the sinks while crash reporting is on; a summary made without them keeps none.
  static void setCrashSinks(MetricSink metric, TraceOpener traces);

  // Makes the summary once (build identity and store needed), syncs it, and runs the
  // 30-minute timer while an owner is known. Never throws.
  static void sync();
  // The attempt for a user-started connect, or nothing. Never throws.
  static std::shared_ptr<ConnectionAttempt> begin();
  static StartProtocol requestedProtocol(const Json& node);
  // Lower-case hex SHA-256 of "1001:<user id>" while a user with an id above 0 holds a token.
  static std::optional<std::string> owner();
  // The "connection_summary" client log of a window payload.
  static Json report(const Json& payload);

  // The connect road's words: the first "prepare" of an id begins its attempt;
  // "native", "ready", "retry_native", "retry_configuration" move it; the finish
  // takes "successes", "cancelled" or "failed" (at the attempt's stage).
  static void attemptStage(const std::string& attemptId, const std::string& stage);
  static void attemptFinished(const std::string& attemptId, const std::string& outcome);

  static std::shared_ptr<ConnectionSummary> summary();
  static bool timerRunning();
  static void resetForTests();
};

}  // namespace zvk::proxy
