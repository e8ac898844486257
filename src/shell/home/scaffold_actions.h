// The actions other screens and services send to the home scaffold, and those
// the scaffold broadcasts to the node list, the user page and the plan page.
#pragma once

#include "appdata/connection_state.h"
#include "core/util/json.h"
#include "ui/page/action.h"

namespace zvk::shell {

namespace ScaffoldAction {
inline constexpr const char* pressSwitchProxyButton = "scaffold.pressSwitchProxyButton";
inline constexpr const char* switchingProxy = "scaffold.switchingProxy";
inline constexpr const char* pressTabButton = "scaffold.pressTabButton";
inline constexpr const char* switchProxyNode = "scaffold.switchProxyNode";
inline constexpr const char* nodeConnectStatusInvalid = "scaffold.nodeConnectStatusInvalid";
inline constexpr const char* checkGlobalApiResult = "scaffold.checkGlobalApiResult";
inline constexpr const char* updateUI = "scaffold.updateUI";
}  // namespace ScaffoldAction

namespace NodeAction {
inline constexpr const char* updateMainUI = "node.updateMainUI";
// Payload {"needFetchData": bool}.
inline constexpr const char* reloadNodeData = "node.reloadNodeData";
// The announcement strip's tap: the node list shows the newest unread message.
inline constexpr const char* pressAnnouncementMessage = "node.pressAnnouncementMessage";
}  // namespace NodeAction

namespace UserAction {
inline constexpr const char* updateMainUI = "user.updateMainUI";
// The user centre re-reads the account.
inline constexpr const char* updateUserData = "user.updateUserData";
}  // namespace UserAction

namespace ProductAction {
inline constexpr const char* updateUi = "product.updateUi";
}  // namespace ProductAction

class ScaffoldActionCreator {
 public:
  // The node record travels as a copy of its map (null: none selected).
  static ui::Action onPressSwitchProxyButtonAction(Json node) { return ui::Action(ScaffoldAction::pressSwitchProxyButton, std::move(node)); }
  // {"switching": bool, "state": the machine's state index}: the settled
  // button's look follows the state the sender saw, so the reducer stays pure.
  static ui::Action onSwitchingProxyAction(bool switching, appdata::ProxyConnectionState state) {
    return ui::Action(ScaffoldAction::switchingProxy, Json{{"switching", switching}, {"state", static_cast<int>(state)}});
  }
  static ui::Action onPressTabButtonAction(int index) { return ui::Action(ScaffoldAction::pressTabButton, index); }
  static ui::Action onSwitchProxyNodeAction(Json node) { return ui::Action(ScaffoldAction::switchProxyNode, std::move(node)); }
  // {"title": text, "body": text, "node": node}.
  static ui::Action onNodeConnectStatusInvalidAction(Json payload) {
    return ui::Action(ScaffoldAction::nodeConnectStatusInvalid, std::move(payload));
  }
  static ui::Action checkGlobalApiResult() { return ui::Action(ScaffoldAction::checkGlobalApiResult); }
  static ui::Action updateUI() { return ui::Action(ScaffoldAction::updateUI); }
};

class NodeActionCreator {
 public:
  static ui::Action onReloadNodeDataAction(bool needFetchData = true) {
    return ui::Action(NodeAction::reloadNodeData, Json{{"needFetchData", needFetchData}});
  }
};

}  // namespace zvk::shell
