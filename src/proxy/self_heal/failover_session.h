// One attempt to restore traffic through a failing server entry without
// restarting the core: walk the entry's other addresses, switch the recovery
// selector to one that accepts TCP and verify traffic through the controller.
// Sessions that do not succeed back off (120 s doubling to 1800 s).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/async/async.h"
#include "core/util/json.h"

namespace zvk::proxy {

class FailoverSession {
 public:
  static constexpr int kMaxAttempts = 3;
  static constexpr std::size_t kErrorLimit = 512;

  static Task<void> run(Json target, std::string reason, std::uint64_t generation);
  static bool running();
  static const std::string& sessionId();
  static std::optional<std::int64_t> cooldownUntilMs();
  static int failStreak();
  // Raises the streak and sets the cooldown; its seconds.
  static int applyBackoffCooldown();
  // A stop of self-heal: rounds may start again.
  static void standDown();
  // A manual connect, reload or switch: the running session is no longer in charge.
  static void clearSession();
  static void resetStreak();
  static Task<std::optional<bool>> probeTargetTraffic(std::string outboundTag);
  // Text of an error for a report: secrets, URLs, addresses and credentials gone, 512 characters at most.
  static std::string scrubError(const std::string& error);
  // The background node-data refresh of the rounds.
  static Task<void> refreshGlobalData();

  static void resetForTests();
};

}  // namespace zvk::proxy
