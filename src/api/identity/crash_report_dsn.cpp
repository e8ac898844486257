#include "api/identity/crash_report_dsn.h"

#include <cstdlib>

#include "api/build_values.h"

namespace zvk::api {

std::string crashReportDsn() {
  if (const char* set = std::getenv("ZVK_CRASH_REPORT_DSN"); set && *set) return set;
  return build_values::kCrashReportDsn;
}

}  // namespace zvk::api
