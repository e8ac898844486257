// Why a home list was shown empty, once per reason and process, as the
// crash-report log "client/empty_state"; and the scope tag that follows the
// system's dark mode.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>

#include "core/util/json.h"

namespace zvk::diag {

class HomeEmptyTelemetry {
 public:
  using Sender = std::function<void(const std::string& body, const Json& attributes)>;

  static HomeEmptyTelemetry& instance();

  // reason: the HomeEmptyReason text ("api_failure", "plan_expired", ...). Never throws.
  void record(const std::string& reason, std::optional<int> errorCode) noexcept;
  // Without a sender the logs go to the main hub.
  void setSender(Sender sender) { sender_ = std::move(sender); }
  bool reported(const std::string& reason) const { return reported_.contains(reason); }
  static Json scrub(Json log);
  void reset();

 private:
  std::set<std::string> reported_;
  Sender sender_;
};

class SystemThemeTag {
 public:
  // Sets "system_dark" ("1" or "0") on the main hub's scope when the
  // brightness differs from the last one seen (always the first time).
  static void update(bool dark) noexcept;
  static void resetForTests();
};

}  // namespace zvk::diag
