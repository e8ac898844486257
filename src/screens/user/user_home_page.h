// The user tab of the home screen, at its least: the account and the entries
// to the account screens.
#pragma once

#include <optional>

#include "core/util/json.h"
#include "shell/app_data_store.h"
#include "ui/page/page.h"

namespace zvk::screens {

struct UserHomeState {
  // The user map of the app data; null before the first sign-in.
  Json user;
};

namespace UserHomeAction {
// A press of an entry (or the empty notice's sign-in): the route to open.
inline constexpr ui::ActionType<std::string> open{"userHome.open"};
}  // namespace UserHomeAction

class UserHomePage {
 public:
  static std::shared_ptr<const ui::PageDef<UserHomeState>> def();
  static ui::PagePtr make(const Json& params);
  // The tab's state after the store changed; nullopt when the user did not.
  static std::optional<UserHomeState> reduceData(const UserHomeState& state, const shell::AppDataSnapshot& data);
};

}  // namespace zvk::screens
