// What happened to the network lately, for one signed-in user, in memory only:
// the entries ride along with crash reports. Every entry keeps its offset on
// the snapshot's own monotonic clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "core/util/json.h"

namespace zvk::diag {

class DiagnosticSnapshot {
 public:
  struct HealthEntry {
    std::int64_t offsetUs = 0;
    Json record;  // window form {online_minutes, probes, probe_ok} or phase form {phase[, duration_s]}
  };

  static constexpr std::size_t kHealthLimit = 4;

  DiagnosticSnapshot();

  // Microseconds since the snapshot was made.
  std::int64_t elapsedUs() const;

  // Keeps one network-stall or online-window sample in its short form; a
  // sample of neither form, or a repeated window, is ignored. True when kept.
  bool recordHealth(const Json& sample);

  const std::deque<HealthEntry>& networkHealth() const { return networkHealth_; }
  const std::optional<std::string>& lastWindowId() const { return lastWindowId_; }

 private:
  std::chrono::steady_clock::time_point started_;
  std::deque<HealthEntry> networkHealth_;
  std::optional<std::string> lastWindowId_;
};

}  // namespace zvk::diag
