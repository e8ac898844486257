// The diagnostic snapshot that rides along with crash reports: kept for the
// signed-in user only and started afresh whenever that user (or their sign-in
// token) changes. Every operation is a no-op until snapshots are enabled and
// never throws.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/util/json.h"
#include "diag/diagnostic_snapshot.h"
#include "diag/sentry/sentry_hub.h"

namespace zvk::diag {

class ExtraSentryFeatures {
 public:
  // Who is signed in: the local data's user id and the sign-in token. The
  // shell and the API client own both, so they hand in the reader.
  struct Account {
    std::int64_t userId = 0;
    std::string token;
  };
  using AccountSource = std::function<Account()>;

  // ("1001", user id, SHA-256 of the token): a new token is a new owner.
  struct OwnerKey {
    std::string merchantId;
    std::int64_t userId = 0;
    std::string tokenHash;
    bool operator==(const OwnerKey&) const = default;
  };

  static constexpr char kAttachmentName[] = "diagnostics.json.gz";

  // Wraps the before-send and before-send-feedback hooks that are set, so that
  // critical events and feedback carry the snapshot; enables recording.
  static void configure(SentryOptions& options);
  // Set once crash reporting is up; until then nothing is recorded.
  static void setEnabled(bool enabled) noexcept;
  static bool enabled() noexcept { return enabled_; }
  // Without a source nobody counts as signed in.
  static void setAccountSource(AccountSource source);

  // The proxy service's connection state and last start failure
  // ({connection_state, failure_stage, failure_reason, ...}).
  static void setConnectionFieldsSource(std::function<Json()> source);

  // Re-binds the snapshot to whoever is signed in now.
  static void sync() noexcept;
  // Records one NetworkStallSample (phase form) or online-window sample.
  static void health(const Json& sample) noexcept;
  // Records the kind of one network-diagnosis log line.
  static void connection(const std::string& line) noexcept;
  // Records the check results of a "self_diagnose" report.
  static void diagnosis(const Json& report) noexcept;

  // The attach step of the wrapped hooks; the event itself is never changed.
  static void attach(const Json& event, SentryHint& hint) noexcept;

  // The current snapshot, or null when nobody is signed in.
  static const DiagnosticSnapshot* snapshot() noexcept { return snapshot_.get(); }

  // Disabled, no source, no owner, no snapshot (tests).
  static void resetForTests();

 private:
  static std::optional<OwnerKey> currentOwner();
  // The owner binding every record step starts with.
  static DiagnosticSnapshot* bind();

  static inline bool enabled_ = false;
  static inline AccountSource accountSource_;
  static inline std::optional<OwnerKey> owner_;
  static inline std::unique_ptr<DiagnosticSnapshot> snapshot_;
  static inline std::function<Json()> connectionFields_;
};

}  // namespace zvk::diag
