// Service start-up, the main loop that serves one pipe client at a time, and
// the stop of a core whose owner has gone.
#pragma once

#include <cstdint>
#include <string>

#include "coresvc/service/service_context.h"

namespace zvk::coresvc {

std::u16string resolve_install_dir(Platform& p);
bool init_context(ServiceContext& ctx);
// Runs the service until a stop is requested; returns the reported exit code.
uint32_t service_main(Platform& p, const ServiceTimings& timings = {});

}  // namespace zvk::coresvc
