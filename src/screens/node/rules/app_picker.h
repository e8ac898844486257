// The installed-application picker of APP_PACKAGE conditions: a search field,
// the user and system application counts, the list, and "确定" in the title
// bar answering the chosen package names as [{packageName, appName}] in the
// order of choosing (nothing when the user leaves). Windows lists no
// applications, so the page shows its empty state with "重新加载"; it loads
// again whenever the application comes back while the list is empty.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/util/json.h"
#include "screens/node/rules/app_list_service.h"
#include "ui/element/controllers.h"
#include "ui/page/page.h"

namespace zvk::screens::rules {

struct AppPickerState {
  std::vector<InstalledAppInfo> allApps;
  std::vector<InstalledAppInfo> filtered;
  std::vector<std::string> chosen;  // in the order of choosing
  bool loading = true;
  bool loadRunning = false;
  std::string searchText;
  bool showSystemApps = false;
  std::shared_ptr<ui::TextController> search = ui::TextController::make();
};

namespace AppPickerAction {
inline constexpr ui::ActionType<bool> load{"AppPickerAction.load"};  // forceRefresh
inline constexpr ui::ActionType<> loadStarted{"AppPickerAction.loadStarted"};
inline constexpr ui::ActionType<Json> loaded{"AppPickerAction.loaded"};  // [{packageName, appName, isSystemApp}]
inline constexpr ui::ActionType<std::string> searchChanged{"AppPickerAction.searchChanged"};
inline constexpr ui::ActionType<> toggleSystemApps{"AppPickerAction.toggleSystemApps"};
inline constexpr ui::ActionType<std::string> toggleApp{"AppPickerAction.toggleApp"};
inline constexpr ui::ActionType<> clearChoice{"AppPickerAction.clearChoice"};
inline constexpr ui::ActionType<> confirm{"AppPickerAction.confirm"};
}  // namespace AppPickerAction

class AppPickerPage {
 public:
  static std::shared_ptr<const ui::PageDef<AppPickerState>> def();
  // chosen: the package names already chosen, in the order of choosing.
  static ui::PagePtr make(Json chosen);
  // The applications the search text (lower-cased and trimmed) and the system flag keep.
  static std::vector<InstalledAppInfo> applyFilter(const std::vector<InstalledAppInfo>& apps, const std::string& search,
                                                   bool showSystemApps);
};

}  // namespace zvk::screens::rules
