// The runner's "testRouteRuntime": where the running core would send a
// target, decided by the stand-in core's own router over the configuration
// it runs; the offline prediction when no core runs.
#pragma once

#include "core/util/json.h"

namespace zvk::standin {

// argument: {input, proxyMode, rules (JSON text), mainNodeName}. running: the
// running configuration, or null. A RuleTestResult map; null when the
// configuration cannot be read.
Json testRouteRuntime(const Json& argument, const Json& running);

}  // namespace zvk::standin
