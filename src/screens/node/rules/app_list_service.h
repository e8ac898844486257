// The installed applications an APP_PACKAGE condition can name. Windows lists
// no packages: the answer is always empty, whatever forceRefresh says. Tests
// may install a source of their own.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/async/async.h"

namespace zvk::screens::rules {

struct InstalledAppInfo {
  std::string packageName;
  std::string appName;
  bool isSystemApp = false;
  bool operator==(const InstalledAppInfo&) const = default;
};

class AppListService {
 public:
  using Source = std::function<std::vector<InstalledAppInfo>(bool forceRefresh)>;
  static Task<std::vector<InstalledAppInfo>> getInstalledApps(bool forceRefresh = false);
  // Null: the platform's (none here).
  static void install(Source source);
};

}  // namespace zvk::screens::rules
