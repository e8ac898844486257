// The network-health report queue: the network-stall monitor's events, kept
// in memory for the signed-in account, mirrored into the crash-report
// snapshot and delivered two at a time every 60 s as "network_stall" client
// logs. An event leaves the queue only on the server's receipt; failures back
// off exponentially (120 s up to 900 s, plus up to 29 s).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "core/async/async.h"
#include "core/util/json.h"
#include "psox/exit/windows_network_stall.h"

namespace zvk::api {

class NetworkHealthTelemetry {
 public:
  struct Entry {
    std::int64_t queuedAtMs = 0;    // wall clock: the local date-time of queuing
    std::int64_t queuedMonoMs = 0;  // monotonic: the age that pruning goes by
    std::shared_ptr<const Json> report;  // delivered reports are removed by identity
  };

  static constexpr std::size_t kQueueLimit = 128;
  static constexpr std::int64_t kMaxAgeMs = 604800000;  // 7 days
  static constexpr std::chrono::seconds kPeriod{60};

  // The loop that the monitor's timer and the deliveries run on; start-up binds
  // it before the first sync. `random` replaces the monitor's secure source (tests).
  static void bind(asio::any_io_executor executor, psox::WindowsNetworkStall::Random random = {});
  // The monitor, created on first use; throws std::logic_error before bind().
  static psox::WindowsNetworkStall& windowsStall();

  // Re-binds the snapshot and the monitor to the signed-in account, starts the
  // periodic delivery once, and starts one delivery now. Never throws.
  static void sync() noexcept;

  // "1001:<user id>" while a user with an id above 0 holds a token, else "".
  static std::string owner();
  static std::int64_t user();

  // A different owner empties the queue and takes it over; entries older
  // than 7 days go.
  static void pruneWindowsQueue(const std::string& owner);
  // One delivery of up to two reports; single-flight, never throws.
  static Task<void> drain();
  // The monitor's event sink.
  static void record(const Json& event);

  // The network-stall report posted for one event.
  static Json stallReport(const Json& event, std::int64_t userId);

  static const std::deque<Entry>& queue();
  static const std::string& queueOwner();
  static bool draining();
  static int failureCount();
  // Monotonic milliseconds before which no delivery starts; none: no hold.
  static std::optional<std::int64_t> retryAtMonoMs();

  // Stops the timer, drops the monitor and forgets every state (tests).
  static void resetForTests();
};

}  // namespace zvk::api
