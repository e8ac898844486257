#include "screens/node/rules/rules_data.h"

#include "core/rules/record_fields.h"
#include "core/settings/settings.h"
#include "proxy/connection_state_machine.h"
#include "shell/global.h"

namespace zvk::screens::rules {

Json selectedNode() {
  const Json& local = shell::Global::localData;
  if (!local.is_object()) return Json::object();
  auto it = local.find("selectedNode");
  return it != local.end() && it->is_object() ? *it : Json::object();
}

std::int64_t selectedNodeId() { return core::recordIntMember(selectedNode(), "node_id"); }

std::string mainNodeName() {
  std::string name = core::recordText(selectedNode(), "name");
  return name.empty() ? "主节点" : name;
}

int selectedProxyMode() {
  const Json& local = shell::Global::localData;
  if (!local.is_object()) return 1;
  auto it = local.find("selectedProxyMode");
  return it != local.end() && it->is_number_integer() ? it->get<int>() : 1;
}

const Json& nodeGroupList() { return shell::Global::nodeGroupList; }
const Json& pageLinkData() { return shell::Global::pageLinkData; }
const Json& enumData() { return shell::Global::enumData; }

bool customRulesEnabled() {
  if (!core::Settings::initialized()) return true;
  const Json value = core::Settings::getNode("nodeCustomRulesEnabled");
  return !(value.is_boolean() && !value.get<bool>());
}

bool connectionRunning() {
  const auto s = proxy::ConnectionStateMachine::current();
  return s == proxy::ProxyConnectionState::connected || s == proxy::ProxyConnectionState::backgroundReload;
}

}  // namespace zvk::screens::rules
