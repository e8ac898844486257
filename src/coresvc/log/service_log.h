// The service's event log: a tick count and a fixed word per line, never a
// path, configuration, secret or error text.
#pragma once

#include <string_view>

#include "coresvc/service/service_context.h"

namespace zvk::coresvc {

inline constexpr uint64_t kLogRotateBytes = 262144;

// Appends one line to <data_dir>\service.log; a failure loses only that line.
void log_event(ServiceContext& ctx, std::string_view word);

}  // namespace zvk::coresvc
