// The "mine" tab: the account card (or why there is none), the unread bell,
// and the menu the service drives (flags, links, the version record) that
// leads to every account, plan and help screen.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/util/json.h"
#include "shell/app_data_store.h"
#include "ui/element/controllers.h"
#include "ui/page/page.h"

namespace zvk::screens {

struct UserHomeState {
  // The user map of the app data; null before the first sign-in.
  Json user;
  // From the app data store: the menu's flags and links, the texts, the
  // published version record and the unread count.
  std::shared_ptr<const Json> uiFlags = std::make_shared<const Json>(Json::object());
  std::shared_ptr<const Json> links = std::make_shared<const Json>(Json::object());
  std::shared_ptr<const Json> imageTexts = std::make_shared<const Json>(Json::object());
  std::shared_ptr<const Json> version = std::make_shared<const Json>();
  std::optional<std::int64_t> unreadCount;
  // The card's show-password choice (stored; read when the tab opens).
  bool showRawPassword = false;
  std::shared_ptr<ui::RefreshController> refreshController = ui::RefreshController::make();
};

namespace UserAction {
inline constexpr ui::ActionType<> pullToRefresh{"UserAction.pullToRefresh"};
inline constexpr ui::ActionType<Json> autoHandMenuTap{"UserAction.autoHandMenuTap"};
inline constexpr ui::ActionType<> tapUpdateVersionMenu{"UserAction.tapUpdateVersionMenu"};
inline constexpr ui::ActionType<> tapDownloadOtherPlatform{"UserAction.tapDownloadOtherPlatform"};
// A fixed row's route; {"path", "refreshCard"}: the card reads the user again when it closes.
inline constexpr ui::ActionType<Json> open{"UserAction.open"};
// The page reads the user again (what updateMainUI comes to, however it arrived).
inline constexpr ui::ActionType<> reread{"UserAction.reread"};
}  // namespace UserAction

// One menu row as the view draws it: what the user sees and what a tap does.
struct UserMenuRow {
  std::string icon;   // the menu icon's name; empty: none
  std::string title;
  std::string hint;
  std::string value;  // "autoHandMenuTap", "jumpToInvite", ...
  Json record;        // a link row's record
  std::string route;  // a fixed row's route
  bool refreshCard = true;
  bool updateDot = false;  // the version row: an update to offer
  bool arrow = true;
};
struct UserMenuGroup {
  std::string key;
  std::vector<UserMenuRow> rows;
};

// The menu from the user map and the app data (flags, links, version record).
std::vector<UserMenuGroup> userMenu(const UserHomeState& s);
// The about row's hint: the build's commit and a line break, then the
// permanent address (the links' "short", else the built-in one).
std::string aboutHint(const std::string& shortAddress);
// The service's permanent short address when the links give none.
inline constexpr const char* kBuiltInShortAddress = "zevkaro.example";

class UserHomePage {
 public:
  static std::shared_ptr<const ui::PageDef<UserHomeState>> def();
  static ui::PagePtr make(const Json& params);
  // The tab's state after the store changed; nullopt when nothing it shows did.
  static std::optional<UserHomeState> reduceData(const UserHomeState& state, const shell::AppDataSnapshot& data);
};

}  // namespace zvk::screens
