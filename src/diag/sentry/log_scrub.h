// The common end of the before-send-log and -metric scrubs: only the allowed
// attributes stay, and the record is tied to no trace of the user's activity.
#pragma once

#include <set>
#include <string>

#include "core/util/json.h"

namespace zvk::diag {

Json scrubLogRecord(Json record, const std::set<std::string>& allowedAttributes);

}  // namespace zvk::diag
