/*
 * Reports storage-health events to a sender, each signature once. record either sends at once or
 * queues, depending on whether both the version and the sender are set; ready and setSender may
 * come in either order, and the later one flushes the queue.
 */
#include "diag/storage_health_telemetry.h"

#include "diag/sentry/log_scrub.h"
#include "diag/sentry/sentry_event.h"

namespace zvk::diag {

StorageHealthTelemetry& StorageHealthTelemetry::instance() {
  static StorageHealthTelemetry telemetry;
  return telemetry;
}

Json StorageHealthTelemetry::attributes(const core::StorageHealth& health, const std::string& appVersion) {
  Json attributes = {
      {"storage_phase", core::code(health.phase)},
      {"storage_error", core::code(health.error)},
      {"storage_result", core::code(health.result)},
      {"storage_dropped_write", health.dropped},
  };
  // The key is left out, not set to null, when there is no backup result.
  if (health.backup) attributes["storage_backup"] = core::code(*health.backup);
  attributes["platform"] = "windows";
  attributes["app_version"] = appVersion;
  return attributes;
}

Json StorageHealthTelemetry::scrub(Json log) {
  if (sentry_event::text(log, "body") != "client/storage_health") return log;
  // This list mirrors the keys built in attributes; a key added there has to be added here to be
  // kept.
  return scrubLogRecord(std::move(log), {"storage_phase", "storage_error", "storage_result", "storage_dropped_write",
                                         "storage_backup", "platform", "app_version"});
}

void StorageHealthTelemetry::record(const core::StorageHealth& health) noexcept {
  try {
    // The signature is noted before sending or queueing, so a repeat is ignored even while the
    // first one still waits, and a failed send is not tried again.
    if (!seen_.insert(health.signature()).second) return;
    if (appVersion_ && sender_) {
      send(health);
    } else {
      queue_.push_back(health);
    }
  } catch (...) {
  }
}

void StorageHealthTelemetry::ready(std::string appVersion) {
  appVersion_ = std::move(appVersion);
  flush();
}

void StorageHealthTelemetry::setSender(Sender sender) {
  sender_ = std::move(sender);
  flush();
}

void StorageHealthTelemetry::flush() noexcept {
  if (!appVersion_ || !sender_) return;
  // The queue is emptied before sending, so a later ready or setSender does not send the same
  // events twice.
  auto pending = std::move(queue_);
  queue_.clear();
  for (const auto& health : pending) send(health);
}

void StorageHealthTelemetry::send(const core::StorageHealth& health) noexcept {
  try {
    // Both callers have checked that the version and the sender are set; the dereference relies on
    // it.
    sender_("client/storage_health", attributes(health, *appVersion_));
  } catch (...) {
    // A failed report is dropped; the store is not affected.
  }
}

void StorageHealthTelemetry::reset() {
  seen_.clear();
  queue_.clear();
  appVersion_.reset();
  sender_ = nullptr;
}

}  // namespace zvk::diag
