// The app data as a store pages connect to (PageDef::connect): a snapshot of
// what the screens show, told again whenever the data is updated, the
// connection changes or a node is selected. Views read the snapshot only.
#pragma once

#include <memory>

#include "appdata/connection_state.h"
#include "core/util/json.h"
#include "ui/element/controllers.h"

namespace zvk::shell {

struct AppDataSnapshot {
  // The node groups of the API data; shared by every page, replaced (never
  // changed) when the list changes.
  std::shared_ptr<const Json> nodeGroups = std::make_shared<const Json>(Json::array());
  // The selected node map; null when there is none.
  Json selectedNode;
  int proxyMode = 1;
  appdata::ProxyConnectionState connection = appdata::ProxyConnectionState::disconnected;
  // What the screens show: connected during a silent reload, and whether a
  // switch is under way.
  appdata::ProxyConnectionState displayState = appdata::ProxyConnectionState::disconnected;
  bool switching = false;
  // The user map; null before the first sign-in.
  Json user;

  bool operator==(const AppDataSnapshot& other) const;
};

class AppDataStore : public ui::Listenable {
 public:
  // The process's store, made at first use and listening to the data updates.
  static const std::shared_ptr<AppDataStore>& shared();

  const AppDataSnapshot& state() const { return state_; }
  // Reads the app data again and tells the listeners when anything changed.
  void refresh();
  // Stores the node as the selection (not yet saved) and refreshes.
  void selectNode(Json node);

  // A fresh store (tests).
  static void resetForTests();

 private:
  AppDataSnapshot state_;
  Subscription dataChanges_;
};

}  // namespace zvk::shell
