// State the self-heal parts share: the network-fault window, during which live
// traffic proves nothing and the heal holds back, and the recovery budget that
// rations automatic core restarts.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "api/telemetry/network_health_telemetry.h"

#include "psox/exit/windows_recovery_budget.h"

namespace zvk::proxy {

struct SelfHealShared {
  // Monotonic milliseconds until which the network counts as faulty.
  std::optional<std::int64_t> networkFaultUntilMs;
  psox::WindowsRecoveryBudget recoveryBudget;

  static SelfHealShared& get() {
    static SelfHealShared shared;
    return shared;
  }
  bool networkFaulty(std::int64_t nowMs) const { return networkFaultUntilMs && nowMs < *networkFaultUntilMs; }
};

// Ends the running network-stall observation; nothing before the telemetry is bound.
inline void stallBoundary(const std::string& source, const std::string& reason = "service_end") {
  try {
    api::NetworkHealthTelemetry::windowsStall().boundary(source, reason);
  } catch (const std::logic_error&) {
  }
}

}  // namespace zvk::proxy
