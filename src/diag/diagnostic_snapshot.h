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
  struct ConnectionEntry {
    std::int64_t offsetUs = 0;
    std::string kind;
  };
  struct Diagnosis {
    std::int64_t offsetUs = 0;
    Json record;  // {run_id_prefix, checks}
  };

  static constexpr std::size_t kHealthLimit = 4;
  static constexpr std::size_t kConnectionLimit = 32;
  // Entries this old stay counted but are not encoded.
  static constexpr std::int64_t kFreshUs = 7'200'000'000;
  // An attachment of this many compressed bytes or more is left out.
  static constexpr std::size_t kAttachmentLimit = 1401;

  DiagnosticSnapshot();

  // Microseconds since the snapshot was made.
  std::int64_t elapsedUs() const;

  // Keeps one network-stall or online-window sample in its short form; a
  // sample of neither form, or a repeated window, is ignored. True when kept.
  bool recordHealth(const Json& sample);
  // Keeps the kind of one network-diagnosis log line; true when it had one.
  bool recordConnection(const std::string& line);
  // Keeps the check results of a diag_v1 troubleshooting report.
  bool recordDiagnosis(const Json& report);

  // The kind of a network-diagnosis log line, by its prefix.
  static std::optional<std::string> connectionKind(const std::string& line);

  // The attachment's JSON document; connection fields outside their allowed
  // values are left out.
  Json document(const Json& connectionFields, bool previousProcess) const;
  // The gzipped document, or nothing at kAttachmentLimit bytes or more.
  std::optional<std::string> encode(const Json& connectionFields, bool previousProcess) const;
  static std::optional<std::string> capped(std::string bytes);

  const std::deque<HealthEntry>& networkHealth() const { return networkHealth_; }
  const std::deque<ConnectionEntry>& connectionLog() const { return connectionLog_; }
  const std::optional<Diagnosis>& diagnosis() const { return diagnosis_; }
  const std::optional<std::string>& lastWindowId() const { return lastWindowId_; }

 private:
  std::chrono::steady_clock::time_point started_;
  std::deque<HealthEntry> networkHealth_;
  std::deque<ConnectionEntry> connectionLog_;
  std::optional<Diagnosis> diagnosis_;
  std::optional<std::string> lastWindowId_;
};

}  // namespace zvk::diag
