// Every self-heal line goes to the proxy service's logger with one prefix.
#pragma once

#include <string>

#include "core/log/logger.h"

namespace zvk::proxy {

inline void selfHealLog(const std::string& message) { core::Logger::get("/common/ProxyService").log("[self-heal] " + message); }

}  // namespace zvk::proxy
