// Reading the service's global-data answer: its members, its integers (often
// sent as text), and whether a node group list can be used at all. The shell
// refuses a list of the wrong shape whole, and the home screen's load status
// must call that a failure rather than wait for nodes that never come.
#pragma once

#include <cstdint>
#include <string>

#include "core/util/json.h"

namespace zvk::api {

// The member of a map, or null when there is none (or no map).
const Json* member(const Json& map, const char* key);
// An integer or the text of one; anything else reads as 0.
std::int64_t intOf(const Json* value);
// Why the list cannot stand in for the current one, or empty when it can.
std::string nodeGroupListFault(const Json& groups);

}  // namespace zvk::api
