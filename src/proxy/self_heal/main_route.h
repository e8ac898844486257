// The main-route check: the core fetches a connectivity check through its main
// outbound. A dead main route goes to the main-exit recovery (the REALITY or
// trojan choice verified again) and then to a failover session "tunnel_dead";
// a controller that gives no answer three checks in a row asks for the core
// restart. While an outage or an unanswered controller lasts, the route watch
// checks every 5 s. Also the tunnel probe through the local mixed port.
#pragma once

#include <cstdint>
#include <optional>

#include "core/async/async.h"
#include "psox/exit/windows_network_stall.h"

namespace zvk::proxy {

class MainRoute {
 public:
  static constexpr std::int64_t kWatchMs = 5000;
  static constexpr std::int64_t kTunnelProbeMs = 6000;

  static void install(asio::any_io_executor executor);
  static void uninstall();

  static Task<void> check();
  static Task<void> heal(std::uint64_t generation);
  // Starts the watch while an outage or an unanswered controller lasts, else stops it.
  static void updateWatch();
  // true: the exit carries traffic again; false: it does not; nothing: no verdict.
  static Task<std::optional<bool>> recoverMainExit(psox::WindowsNetworkStall::StallPtr stall);
  // A HEAD of the primary check through the local mixed port; true for any answer.
  static Task<bool> probeTunnelHttp204();
  static Task<std::optional<bool>> coreVerifiesTraffic();

  static bool checkInFlight();
  static bool recoveryInFlight();
  static std::uint64_t recoveryGeneration();
  static bool watchRunning();
  // An outage is being observed: its timer runs or it is shown.
  static bool outageOngoing();
  static void cancelWatch();
  // The probe stopped: the watch ends and a check in flight no longer counts.
  static void stop();

  static void resetForTests();
};

}  // namespace zvk::proxy
