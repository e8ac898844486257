// What of an error event leaves the machine: sampling, the repeat guard and
// release scrubbing. Static services on the event loop; none throws.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/util/json.h"
#include "diag/crash/release_identity.h"

namespace zvk::diag {

class DiagnosticLogs;
struct SentryOptions;

using RepeatDigest = std::array<std::uint8_t, 32>;

// A count-min sketch of the events seen in this process: 4 rows of 16,384
// saturating counters. The first three occurrences of an event pass.
class SentryRepeatGuard {
 public:
  static constexpr std::size_t kRows = 4;
  static constexpr std::size_t kWidth = 16384;
  using RepeatSink = std::function<void(const Json& event, const RepeatDigest& digest)>;

  SentryRepeatGuard() : counters_(kRows * kWidth, 0) {}

  bool allow(const Json& event, const RepeatSink& sink);
  // kind NUL normalised text NUL status, hashed with SHA-256.
  static RepeatDigest digest(const Json& event);
  // Tests reach the counters the digest maps to.
  std::uint32_t& counter(std::size_t index) { return counters_[index]; }
  static std::array<std::size_t, kRows> indexes(const RepeatDigest& digest);

 private:
  std::vector<std::uint32_t> counters_;
};

class ReleaseHealth {
 public:
  // Release and dist from the identity; every error reaches the hooks.
  static void configure(SentryOptions& options, const ReleaseIdentity& identity);
  // Fatal, or an exception the application did not handle.
  static bool critical(const Json& event);
  // The 5 % sampling step; a dropped event becomes an "ordinary" entry.
  static bool keep(const Json& event, DiagnosticLogs* logs);
  // The repeat guard, then release scrubbing.
  static std::optional<Json> beforeTransport(Json event, const ReleaseIdentity& identity, DiagnosticLogs* logs);
  static Json scrub(Json event, const ReleaseIdentity& identity);

  // The sampling draw (tests inject theirs); nullptr restores the default.
  static void setRandom(std::function<double()> random);
  static SentryRepeatGuard& repeats();
  static void resetForTests();
};

}  // namespace zvk::diag
