#include "screens/node/rules/rules_data.h"

#include <ctime>

#include "appdata/app_data.h"
#include "core/async/clock.h"
#include "core/settings/settings.h"
#include "core/util/json_fields.h"
#include "core/util/local_time.h"

namespace zvk::screens::rules {

using appdata::AppData;

Json selectedNode() {
  const Json& node = AppData::selectedNode();
  return node.is_object() ? node : Json::object();
}

std::int64_t selectedNodeId() { return core::field::integer(selectedNode(), "node_id"); }

std::string mainNodeNameOf(const Json& node) {
  std::string name = node.is_object() ? core::field::text(node, "name") : std::string();
  return name.empty() ? "主节点" : name;
}

int selectedProxyMode() { return AppData::selectedProxyMode(); }

const Json& nodeGroupList() { return AppData::nodeGroupList; }
const Json& pageLinkData() { return AppData::pageLinkData; }
const Json& enumData() { return AppData::enumData; }

bool customRulesEnabled() {
  if (!core::Settings::initialized()) return true;
  const Json value = core::Settings::getNode("nodeCustomRulesEnabled");
  return !(value.is_boolean() && !value.get<bool>());
}

std::string localTimeText(const char* format) {
  const std::time_t now = static_cast<std::time_t>(core::Clock::current().wallMs() / 1000);
  const std::tm local = core::localTime(now).value_or(std::tm{});
  char buf[64];
  return std::string(buf, std::strftime(buf, sizeof buf, format, &local));
}

bool connectionRunning() {
  const auto s = AppData::connectionState();
  return s == appdata::ProxyConnectionState::connected || s == appdata::ProxyConnectionState::backgroundReload;
}

}  // namespace zvk::screens::rules
