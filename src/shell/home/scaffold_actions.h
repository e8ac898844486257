// The actions other screens and services send to the home scaffold, and those
// the scaffold broadcasts to the node list, the user page and the plan page.
#pragma once

#include "appdata/connection_state.h"
#include "core/util/json.h"
#include "ui/page/action.h"

namespace zvk::shell {

// A change of the connect button's busy look. The settled look follows the
// state the sender saw, so the reducer stays pure.
struct ProxySwitching {
  bool switching = false;
  appdata::ProxyConnectionState state = appdata::ProxyConnectionState::disconnected;
};

namespace ScaffoldAction {
// The selected node's map (null: none selected).
inline constexpr ui::ActionType<Json> pressSwitchProxyButton{"ScaffoldAction.pressSwitchProxyButton"};
inline constexpr ui::ActionType<ProxySwitching> switchingProxy{"ScaffoldAction.switchingProxy"};
// The tab index: 0 the node list, 1 the user page.
inline constexpr ui::ActionType<int> pressTabButton{"ScaffoldAction.pressTabButton"};
// The node the list switched to while connected.
inline constexpr ui::ActionType<Json> switchProxyNode{"ScaffoldAction.switchProxyNode"};
// {"title": text, "body": text, "node": node}.
inline constexpr ui::ActionType<Json> nodeConnectStatusInvalid{"ScaffoldAction.nodeConnectStatusInvalid"};
inline constexpr ui::ActionType<> checkGlobalApiResult{"ScaffoldAction.checkGlobalApiResult"};
inline constexpr ui::ActionType<> updateUI{"ScaffoldAction.updateUI"};
}  // namespace ScaffoldAction

namespace NodeAction {
inline constexpr ui::ActionType<> updateMainUI{"NodeAction.updateMainUI"};
// {"needFetchData": bool}.
inline constexpr ui::ActionType<Json> reloadNodeData{"NodeAction.reloadNodeData"};
// The announcement strip's tap: the node list shows the newest unread message.
inline constexpr ui::ActionType<> pressAnnouncementMessage{"NodeAction.pressAnnouncementMessage"};
}  // namespace NodeAction

namespace UserAction {
inline constexpr ui::ActionType<> updateMainUI{"UserAction.updateMainUI"};
// The user centre re-reads the account.
inline constexpr ui::ActionType<> updateUserData{"UserAction.updateUserData"};
}  // namespace UserAction

namespace ProductAction {
inline constexpr ui::ActionType<> updateUi{"ProductAction.updateUi"};
}  // namespace ProductAction

}  // namespace zvk::shell
