// The node tab of the home screen: the connection card, the proxy modes and
// the node groups with search and remembered filters; a press selects a node
// and, while connected, switches the running core to it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "appdata/connection_state.h"
#include "core/util/json.h"
#include "screens/node/home/node_state.h"
#include "shell/app_data_store.h"
#include "ui/page/page.h"

namespace zvk::screens {

// What the tab shows: the app data store's part, and the list built from it.
struct NodeHomeState {
  // The node groups as the store holds them (shared, never changed).
  std::shared_ptr<const Json> groups = std::make_shared<const Json>(Json::array());
  // The selected node map; null when there is none.
  Json selectedNode;
  int proxyMode = 1;
  // The card's state (connected during a silent reload).
  appdata::ProxyConnectionState shown = appdata::ProxyConnectionState::disconnected;

  // The list, built by the effects from `builtFrom` (shared between copies;
  // every change makes a new one).
  std::shared_ptr<const node::NodeState> list = std::make_shared<node::NodeState>();
  std::shared_ptr<const Json> builtFrom;
  // Nodes whose favourite request is running.
  std::set<std::int64_t> collecting;
  // Bumped when a row's shared node changed in place.
  int rowRevision = 0;

  bool operator==(const NodeHomeState& other) const {
    return groups == other.groups && selectedNode == other.selectedNode && proxyMode == other.proxyMode &&
           shown == other.shown && list == other.list && builtFrom == other.builtFrom &&
           collecting == other.collecting && rowRevision == other.rowRevision;
  }
};

namespace NodeHomeAction {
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

// One node setting, null when unset (also before the settings are loaded).
Json readNodeSetting(const std::string& key);

}  // namespace zvk::screens
