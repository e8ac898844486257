// The last resort of self-heal: a silent restart of a core whose local
// controller no longer answers, at most once per 300 s and within the recovery
// budget (5, 10, 20, then 30 minutes between restarts).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/async/async.h"

namespace zvk::proxy {

class CoreRestart {
 public:
  static constexpr std::int64_t kCooldownMs = 300'000;
  static constexpr int kUnresponsiveChecks = 3;

  // The guarded restart ("all_fail", "tunnel_dead", "controller_unresponsive").
  static Task<void> maybeTrigger(std::string reason);
  // The silent restart itself: a background reload, subject to the recovery budget.
  static Task<void> restartForSelfHeal();
  // Monotonic milliseconds of the last restart this check made.
  static std::optional<std::int64_t> lastRestartMs();
  // A stop of the data-plane probe: a check in flight no longer counts.
  static void dropToken();
  static void resetForTests();
};

}  // namespace zvk::proxy
