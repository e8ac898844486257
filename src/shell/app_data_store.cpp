#include "shell/app_data_store.h"

#include "appdata/app_data.h"
#include "proxy/connection_state_machine.h"
#include "shell/global.h"

namespace zvk::shell {

namespace {

std::shared_ptr<AppDataStore>& instance() {
  static std::shared_ptr<AppDataStore> store;
  return store;
}

}  // namespace

bool AppDataSnapshot::operator==(const AppDataSnapshot& other) const {
  return (nodeGroups == other.nodeGroups || *nodeGroups == *other.nodeGroups) && selectedNode == other.selectedNode &&
         proxyMode == other.proxyMode && connection == other.connection && displayState == other.displayState &&
         switching == other.switching && user == other.user;
}

const std::shared_ptr<AppDataStore>& AppDataStore::shared() {
  auto& store = instance();
  if (!store) {
    store = std::make_shared<AppDataStore>();
    std::weak_ptr<AppDataStore> weak = store;
    store->dataChanges_ = Global::dataChanges().listen([weak] {
      if (auto s = weak.lock()) s->refresh();
    });
    store->refresh();
  }
  return store;
}

void AppDataStore::refresh() {
  using Machine = proxy::ConnectionStateMachine;
  AppDataSnapshot next;
  const Json& groups = appdata::AppData::nodeGroupList;
  next.nodeGroups = *state_.nodeGroups == groups ? state_.nodeGroups : std::make_shared<const Json>(groups);
  next.selectedNode = appdata::AppData::selectedNode();
  next.proxyMode = appdata::AppData::selectedProxyMode();
  next.connection = Machine::current();
  next.displayState = Machine::displayState();
  next.switching = Machine::showSwitching();
  next.user = appdata::AppData::user();
  if (next == state_) return;
  state_ = std::move(next);
  notify();
}

void AppDataStore::selectNode(Json node) {
  appdata::AppData::selectNode(std::move(node));
  refresh();
}

void AppDataStore::resetForTests() { instance().reset(); }

}  // namespace zvk::shell
