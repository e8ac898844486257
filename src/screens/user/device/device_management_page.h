// "/user/device-management": the account's devices in four groups (this one,
// the others, subscription devices, blacklisted), the quota, and the changes
// (rename, add, delete, kick out with or without ban) the service answers
// with the whole new list.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "core/util/json.h"
#include "screens/user/device/device_info.h"
#include "shell/widgets/loading_overlay.h"
#include "shell/widgets/paged_list.h"
#include "ui/page/page.h"

namespace zvk::screens::device {

// The capacity purchase: opening the link, then waiting for the application
// to come back to the foreground for one reload. Shared by the state's copies.
struct ExpansionFlow {
  bool opening = false;
  bool waitingForResume = false;
};

// The rows of one answer in the groups the page shows.
struct DeviceGroups {
  std::optional<DeviceInfo> currentDevice;
  std::vector<DeviceInfo> otherDevices;
  std::vector<DeviceInfo> rssDevices;
  std::vector<DeviceInfo> blacklistedDevices;
};

struct DeviceManagementState {
  // The answer's rows, all in one page; every change answers with the whole list.
  shell::PagedItems<DeviceInfo> devices;
  Json summary = Json::object();
  Json capacity = Json::object();
  Json sharedFlow = Json::object();
  std::shared_ptr<ExpansionFlow> expansion = std::make_shared<ExpansionFlow>();
  std::shared_ptr<shell::LoadingOverlay> loading;

  // The capacity link when it is an http(s) URL with a host and no user information, else "".
  std::string purchaseUrl() const;
  bool showsSharedFlow() const;
  bool isInitRequesting() const { return devices.refreshing; }
  bool hasLoaded() const { return devices.page > 0; }
  DeviceGroups groups() const;
};

// Sorts the rows into the groups, in order.
DeviceGroups classifyDevices(const std::vector<DeviceInfo>& rows);

namespace DeviceManagementAction {
inline constexpr ui::ActionType<> initRequest{"DeviceManagementAction.initRequest"};
inline constexpr ui::ActionType<> pullToRefresh{"DeviceManagementAction.pullToRefresh"};
inline constexpr ui::ActionType<bool> initRequesting{"DeviceManagementAction.initRequesting"};
inline constexpr ui::ActionType<Json> newDataLoaded{"DeviceManagementAction.newDataLoaded"};
inline constexpr ui::ActionType<bool> updateLoading{"DeviceManagementAction.updateLoading"};
inline constexpr ui::ActionType<Json> renameDevice{"DeviceManagementAction.renameDevice"};  // {device_id, name}
inline constexpr ui::ActionType<std::string> addRssDevice{"DeviceManagementAction.addRssDevice"};
inline constexpr ui::ActionType<std::string> deleteDevice{"DeviceManagementAction.deleteDevice"};
inline constexpr ui::ActionType<std::string> kickOutDevice{"DeviceManagementAction.kickOutDevice"};
inline constexpr ui::ActionType<bool> kickOutAllDevices{"DeviceManagementAction.kickOutAllDevices"};
inline constexpr ui::ActionType<> deleteAllDevices{"DeviceManagementAction.deleteAllDevices"};
inline constexpr ui::ActionType<> expandDevices{"DeviceManagementAction.expandDevices"};
}  // namespace DeviceManagementAction

class UserDeviceManagementPage {
 public:
  static std::shared_ptr<const ui::PageDef<DeviceManagementState>> def();
  static ui::PagePtr make(const Json& params);
};

// The screen (device_management_view.cpp).
ui::Element deviceManagementView(const DeviceManagementState& s, const ui::Context<DeviceManagementState>& ctx);

}  // namespace zvk::screens::device
