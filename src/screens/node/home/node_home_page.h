// The node tab of the home screen, at its least: the connection card, the
// proxy modes and the node groups; a press selects a node and, while
// connected, switches the running core to it.
#pragma once

#include <memory>
#include <optional>

#include "appdata/connection_state.h"
#include "core/util/json.h"
#include "shell/app_data_store.h"
#include "ui/page/page.h"

namespace zvk::screens {

// What the tab shows, all of it from the app data store.
struct NodeHomeState {
  // The node groups as the store holds them (shared, never changed).
  std::shared_ptr<const Json> groups = std::make_shared<const Json>(Json::array());
  // The selected node map; null when there is none.
  Json selectedNode;
  int proxyMode = 1;
  // The card's state (connected during a silent reload).
  appdata::ProxyConnectionState shown = appdata::ProxyConnectionState::disconnected;

  bool operator==(const NodeHomeState& other) const {
    return groups == other.groups && selectedNode == other.selectedNode && proxyMode == other.proxyMode &&
           shown == other.shown;
  }
};

namespace NodeHomeAction {
// A press of a node row, with the node's map.
inline constexpr ui::ActionType<Json> pressNode{"nodeHome.pressNode"};
// A press of a proxy mode chip (1 to 3).
inline constexpr ui::ActionType<int> pickMode{"nodeHome.pickMode"};
// The empty notice's sign-in.
inline constexpr ui::ActionType<> signIn{"nodeHome.signIn"};
}  // namespace NodeHomeAction

class NodeHomePage {
 public:
  static std::shared_ptr<const ui::PageDef<NodeHomeState>> def();
  static ui::PagePtr make(const Json& params);
  // The tab's state after the store changed; nullopt when nothing it shows did.
  static std::optional<NodeHomeState> reduceData(const NodeHomeState& state, const shell::AppDataSnapshot& data);
};

}  // namespace zvk::screens
