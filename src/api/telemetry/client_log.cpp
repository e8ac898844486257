#include "api/telemetry/client_log.h"

#include <string>
#include <utility>

#include "api/api.h"

namespace zvk::api {

Task<Json> postClientLog(Json report, ClientLogPost how) {
  RequestOptions options;
  options.params = std::move(report);
  options.healthTelemetry = how.healthTelemetry;
  options.ignoreOkMessage = true;
  options.ignoreErrorMessage = true;
  options.connectTimeout = how.connectTimeoutMs;
  std::string method = "POST";
  std::string path = "/user/client-log";
  co_return co_await Api::invokeRequest(std::move(method), std::move(path), std::move(options));
}

}  // namespace zvk::api
