// The result of the troubleshooter's check of the service: reachable through
// the current root or another one, and how far the local clock is off.
#pragma once

#include <cstdint>
#include <optional>

namespace zvk::api {

struct ServiceDiagnosis {
  bool alternate = false;  // the answer came from another root than the current one, and no root is forced
  bool available = false;
  std::optional<std::int64_t> offsetSeconds;  // server time minus local time

  static ServiceDiagnosis failure() { return {}; }
  bool operator==(const ServiceDiagnosis&) const = default;
};

// Server time minus the midpoint of the request (sent at t0, answered at t1,
// Unix milliseconds), in whole seconds toward zero; nothing without a server time.
std::optional<std::int64_t> clockOffsetSeconds(std::optional<std::int64_t> serverMs, std::int64_t t0Ms,
                                               std::int64_t t1Ms);

}  // namespace zvk::api
