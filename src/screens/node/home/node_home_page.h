// The node tab of the home screen: the app bar (the active node, the probe,
// the proxy mode with the connection status, the settings), the announcement
// strip, and the node groups with search, remembered filters, latency tests
// and the footer; a press selects a node and, while connected, switches the
// running core to it.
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
#include "ui/element/controllers.h"
#include "ui/page/page.h"

namespace zvk::screens {

// What the tab shows: the app data store's part, and the list built from it.
struct NodeHomeState {
  // The node groups as the store holds them (shared, never changed).
  std::shared_ptr<const Json> groups = std::make_shared<const Json>(Json::array());
  // The selected node map; null when there is none.
  Json selectedNode;
  int proxyMode = 1;
  // The status the app bar shows (connected during a silent reload), and the
  // machine's own state.
  appdata::ProxyConnectionState shown = appdata::ProxyConnectionState::disconnected;
  appdata::ProxyConnectionState connection = appdata::ProxyConnectionState::disconnected;
  Json user;
  // Read from the proxy service with the store's data.
  bool tun = false;
  Json activeNode;

  // The list, built by the effects from `builtFrom` (shared between copies;
  // every change makes a new one).
  std::shared_ptr<const node::NodeState> list = std::make_shared<node::NodeState>();
  std::shared_ptr<const Json> builtFrom;
  // Nodes whose favourite request is running.
  std::set<std::int64_t> collecting;
  // Bumped when a row's shared node changed in place.
  int rowRevision = 0;
  // The shell's data as of the last build.
  Json announcement;
  Json unreadCount;
  Json visible = Json::object();
  bool netReloading = false;
  // The pull's header (shared by copies).
  std::shared_ptr<ui::RefreshController> refresh = ui::RefreshController::make();
  // The list's scroll (shared by copies): with it only the rows near the view are built.
  std::shared_ptr<ui::ScrollController> scroll = ui::ScrollController::make();

  bool operator==(const NodeHomeState& other) const {
    return groups == other.groups && selectedNode == other.selectedNode && proxyMode == other.proxyMode &&
           shown == other.shown && connection == other.connection && user == other.user && tun == other.tun &&
           activeNode == other.activeNode && list == other.list && builtFrom == other.builtFrom &&
           collecting == other.collecting && rowRevision == other.rowRevision &&
           announcement == other.announcement && unreadCount == other.unreadCount && visible == other.visible &&
           netReloading == other.netReloading && refresh == other.refresh && scroll == other.scroll;
  }
};

class NodeHomePage {
 public:
  static std::shared_ptr<const ui::PageDef<NodeHomeState>> def();
  static ui::PagePtr make(const Json& params);
  // The tab's state after the store changed; nullopt when nothing it shows did.
  static std::optional<NodeHomeState> reduceData(const NodeHomeState& state, const shell::AppDataSnapshot& data);
};

// One node setting, null when unset (also before the settings are loaded).
Json readNodeSetting(const std::string& key);

// The app bar's status text and its colour: "未连接", "连接中", "已连接",
// "断开中", "切换中", with "(TUN)" appended while TUN is on.
std::pair<std::string, ui::Color> nodeHomeStatusText(appdata::ProxyConnectionState shown, bool tun);

// The view (node_home_view.cpp).
ui::Element nodeHomeView(const NodeHomeState& state, const ui::Context<NodeHomeState>& ctx);

}  // namespace zvk::screens
