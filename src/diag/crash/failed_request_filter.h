// Failed HTTP requests among the error events: gateway statuses become
// diagnostic-log entries, the rest are grouped by their status.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/util/json.h"

namespace zvk::diag {

class SentryFailedRequestFilter {
 public:
  // The mechanism type the HTTP client's crash-report integration puts on a
  // failed request, the names of its error type, and the fingerprint marker.
  static constexpr char kMechanism[] = "http_client_error";
  static constexpr char kErrorType[] = "HttpError";
  static constexpr char kQualifiedErrorType[] = "zvk::api::HttpError";
  static constexpr char kMarker[] = "$http_client_request_failed";

  using GatewaySink = std::function<void(int status, const std::optional<std::string>& url)>;

  static std::optional<Json> apply(Json event, const GatewaySink& gateway);
  static bool isFailedRequest(const Json& event);
  static std::optional<int> statusCode(const Json& event);
  static bool isGatewayStatus(int status);
  // A fingerprint of exactly the marker and one more text.
  static bool hasFailedRequestFingerprint(const Json& event);
};

}  // namespace zvk::diag
