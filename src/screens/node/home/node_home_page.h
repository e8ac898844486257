// The node tab of the home screen: the connection card, the proxy modes and
// the node groups with search and remembered filters; a press selects a node
// and, while connected, switches the running core to it.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/async/async.h"
#include "core/util/json.h"
#include "screens/node/home/node_state.h"
#include "ui/page/page.h"

namespace zvk::screens {

struct NodeHomeState {
  // Shared between copies; every change builds a new one.
  std::shared_ptr<const node::NodeState> node = std::make_shared<node::NodeState>();
  int repaint = 0;
  // Nodes whose favourite request is running.
  std::set<std::int64_t> collecting;
  // What the first build left to do once mounted (snapshots to store, the
  // cleared selection to save).
  std::vector<std::pair<std::string, Json>> initWrites;
  bool initSelectionCleared = false;
};

class NodeHomePage {
 public:
  static std::shared_ptr<const ui::PageDef<NodeHomeState>> def();
  static ui::PagePtr make(const Json& params);
};

// One node setting, null when unset (also before the settings are loaded).
Json readNodeSetting(const std::string& key);

}  // namespace zvk::screens
