// The one way reports reach POST "/user/client-log": through the request entry,
// with no toast for the reply's message, success or error.
#pragma once

#include <cstdint>

#include "core/async/async.h"
#include "core/util/json.h"

namespace zvk::api {

struct ClientLogPost {
  // Health telemetry: sent without the machine id, its parameters and answer not
  // logged, its outcome never marking the API root good or bad.
  bool healthTelemetry = true;
  std::int64_t connectTimeoutMs = 5000;
};

// The decoded answer, or the bad-response marker; never throws for network failures.
Task<Json> postClientLog(Json report, ClientLogPost how = {});

}  // namespace zvk::api
