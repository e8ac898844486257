/*
 * Answers each request from the one process-wide source that install() sets, and with an empty
 * list while that source is unset or null.
 */
#include "screens/node/rules/app_list_service.h"

namespace zvk::screens::rules {

namespace {

AppListService::Source& source() {
  static AppListService::Source s;
  return s;
}

}  // namespace

void AppListService::install(Source s) { source() = std::move(s); }

Task<std::vector<InstalledAppInfo>> AppListService::getInstalledApps(bool forceRefresh) {
  if (source()) co_return source()(forceRefresh);
  co_return std::vector<InstalledAppInfo>{};
}

}  // namespace zvk::screens::rules
