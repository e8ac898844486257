// Whether a node group list from the service can be used at all: the shell
// refuses a list of the wrong shape whole, and the home screen's load status
// must call that a failure rather than wait for nodes that never come.
#pragma once

#include <string>

#include "core/util/json.h"

namespace zvk::api {

// Why the list cannot stand in for the current one, or empty when it can.
std::string nodeGroupListFault(const Json& groups);

}  // namespace zvk::api
