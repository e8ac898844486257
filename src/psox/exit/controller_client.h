// Requests to the proxy core's local controller: straight to 127.0.0.1 (never
// through a proxy), no redirects, "Bearer " + secret when one is known, a small
// bounded body, and every failure turned into "no response".
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "core/async/async.h"
#include "core/util/json.h"

namespace zvk::psox {

struct ControllerCall {
  int port = 0;
  std::string method = "GET";
  std::string target;  // path and query, already encoded
  std::optional<std::string> secret;
  std::string body;  // sent as JSON when not empty
  std::chrono::milliseconds connectTimeout{600};
  std::chrono::milliseconds totalTimeout{3300};
  std::size_t maxBody = 1024;  // a longer body gives no response
  bool headersOnly = false;    // answer as soon as the status line and headers arrive
};

struct ControllerResponse {
  int status = 0;
  Json body;  // for status 200: the decoded JSON body (null when it is not JSON)
};

class ControllerClient {
 public:
  // Nothing for a port outside 1..65535, a refused or timed-out connection, or any error.
  static Task<std::optional<ControllerResponse>> call(ControllerCall call);

  // Percent-encodes one path segment or query value.
  static std::string encode(std::string_view text);
  // "/proxies/<tag>/delay?<query>" style targets.
  static std::string delayTarget(const std::string& tag, const std::string& query);
};

}  // namespace zvk::psox
