#include "psox/exit/windows_recovery_budget.h"

namespace zvk::psox {

namespace {
constexpr std::int64_t kBackoffMinutes[] = {5, 10, 20, 30};
constexpr std::int64_t kHealthyGapMs = 240000;
constexpr std::int64_t kHealthyStretchMs = 600000;
}  // namespace

void WindowsRecoveryBudget::followClock(std::int64_t nowMs) {
  if (lastSeen_ && nowMs < *lastSeen_) {
    const std::int64_t back = *lastSeen_ - nowMs;
    if (nextAllowed_ > 0) nextAllowed_ -= back;
    if (healthySince_) *healthySince_ -= back;
    if (lastHealthy_) *lastHealthy_ -= back;
  }
  lastSeen_ = nowMs;
}

bool WindowsRecoveryBudget::reserve(std::int64_t nowMs) {
  followClock(nowMs);
  if (nowMs < nextAllowed_) return false;
  const auto backoff = kBackoffMinutes[step_];
  if (step_ < 3) ++step_;
  nextAllowed_ = nowMs + backoff * 60000;
  healthySince_.reset();
  return true;
}

void WindowsRecoveryBudget::observeTunnel(bool ok, std::int64_t nowMs) {
  followClock(nowMs);
  if (!ok) {
    healthySince_.reset();
    return;
  }
  if (lastHealthy_ && nowMs - *lastHealthy_ > kHealthyGapMs) healthySince_.reset();
  lastHealthy_ = nowMs;
  if (!healthySince_) healthySince_ = nowMs;
  if (nowMs - *healthySince_ >= kHealthyStretchMs) reset();
}

void WindowsRecoveryBudget::reset() {
  step_ = 0;
  nextAllowed_ = 0;
  healthySince_.reset();
  lastHealthy_.reset();
}

}  // namespace zvk::psox
