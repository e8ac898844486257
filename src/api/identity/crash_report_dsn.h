// Where crash reports go: the environment variable ZVK_CRASH_REPORT_DSN over
// the build value of the same name (docs/build-values.md); empty: nowhere.
#pragma once

#include <string>

namespace zvk::api {

std::string crashReportDsn();

}  // namespace zvk::api
