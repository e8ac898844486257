// The health sink of the application's store: each distinct event once per
// process, as the crash-report log entry "client/storage_health". Events wait
// in order until the application version is known and the crash-report
// service is wired.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/store/storage_health.h"
#include "core/util/json.h"

namespace zvk::diag {

class StorageHealthTelemetry {
 public:
  // Hands one log entry with its attributes to the crash-report service.
  using Sender = std::function<void(const std::string& entry, const Json& attributes)>;

  static StorageHealthTelemetry& instance();

  // Never throws; a repeated signature is ignored.
  void record(const core::StorageHealth& health) noexcept;
  // Supplies the application version; queued events go out once a sender is wired.
  void ready(std::string appVersion);
  void setSender(Sender sender);

  static Json attributes(const core::StorageHealth& health, const std::string& appVersion);
  // The before-send-log part for "client/storage_health": its own attributes only.
  static Json scrub(Json log);
  std::size_t queued() const { return queue_.size(); }
  // Back to a fresh instance's state (tests).
  void reset();

 private:
  void send(const core::StorageHealth& health) noexcept;
  void flush() noexcept;

  std::set<std::string> seen_;
  std::vector<core::StorageHealth> queue_;
  std::optional<std::string> appVersion_;
  Sender sender_;
};

}  // namespace zvk::diag
