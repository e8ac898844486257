// Rations automatic restarts of the proxy core: 5, 10, 20 and then 30 minutes
// between reservations, back to the start after ten minutes of healthy tunnel.
// Times are wall-clock milliseconds; when the wall clock steps back, the booked
// times move back with it, so a changed system time cannot stall recovery.
#pragma once

#include <cstdint>
#include <optional>

namespace zvk::psox {

class WindowsRecoveryBudget {
 public:
  // True (and booked) when an automatic recovery may run at `nowMs` (wall clock).
  bool reserve(std::int64_t nowMs);
  void observeTunnel(bool ok, std::int64_t nowMs);
  void reset();

  int step() const { return step_; }
  std::int64_t nextAllowedMs() const { return nextAllowed_; }

 private:
  // Moves the stored times back when `nowMs` lies before the latest time seen.
  void followClock(std::int64_t nowMs);

  int step_ = 0;
  std::int64_t nextAllowed_ = 0;
  std::optional<std::int64_t> healthySince_;
  std::optional<std::int64_t> lastHealthy_;
  std::optional<std::int64_t> lastSeen_;
};

}  // namespace zvk::psox
