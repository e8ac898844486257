// Client-log reports of native starts ("windows_start_attempt") and exit
// verifications ("windows_protocol"), and what every queued report passes:
// the client-version gate, the payload trim and the queue itself.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/async/async.h"
#include "core/util/json.h"
#include "psox/exit/windows_client_log_queue.h"
#include "psox/exit/windows_protocol_reports.h"
#include "psox/exit/windows_reality.h"

namespace zvk::proxy {

class ProtocolReports {
 public:
  static constexpr std::size_t kPayloadLimit = 16000;
  static constexpr std::size_t kStartAttemptsPerHour = 50;

  // The loop the queue and the timers run on; reports before this are dropped.
  static void install(asio::any_io_executor executor);
  // Drops the queue and timers before the loop goes.
  static void uninstall();

  // Queues a client-log payload (critical or routine).
  static void enqueue(Json payload, bool critical);
  static psox::WindowsClientLogQueue* queue();

  // Dotted versions compared part by part as numbers; the tolerance of 3 is on the last part.
  static bool isClientVersionTooOld();
  static bool versionTooOld(const std::string& own, const std::string& server);
  // Long text fields of a context become "[trimmed, was N chars]" until its JSON fits 16000 characters.
  static void trimPayloadIfNeeded(Json& context);

  static void reportWindowsReality(const psox::WindowsProtocolAttempt& attempt, const psox::WindowsRealityResult& result);
  static Task<void> attachWindowsProtocolDiagnostic(psox::WindowsProtocolAttempt attempt, Json report);
  static void flushWindowsProtocolHour();

  // After every startVPN reply.
  static void recordWindowsStartAttempt(const Json& reply);
  static Task<void> sendWindowsAttempt(std::shared_ptr<Json> context, bool ok, bool notable, bool installPending);
  // The context of the last recorded start attempt (empty before one).
  static const Json& windowsStartupDiagnostics();

  static void resetForTests();
};

}  // namespace zvk::proxy
