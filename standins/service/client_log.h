// "/user/client-log": network-stall reports and connection summaries get a
// receipt that echoes the event or summary id; every other report type is
// accepted with the message "ok" (stored).
#pragma once

#include "demo_api.h"

namespace zvk::standins {

// The answer body (JSON text) for the posted report `params`.
std::string clientLogAnswer(const Json& params);

}  // namespace zvk::standins
