// The node tab of the home screen, at its least: the connection card, the
// proxy modes and the node groups; a press selects a node and, while
// connected, switches the running core to it.
#pragma once

#include "core/async/async.h"
#include "core/util/json.h"
#include "ui/page/page.h"

namespace zvk::screens {

struct NodeHomeState {
  int repaint = 0;
  bool reloading = false;
};

class NodeHomePage {
 public:
  static std::shared_ptr<const ui::PageDef<NodeHomeState>> def();
  static ui::PagePtr make(const Json& params);
  // What a press of a node row does (the row's view calls it).
  static void onItemPress(const ui::Context<NodeHomeState>& ctx, const Json& node);
};

}  // namespace zvk::screens
