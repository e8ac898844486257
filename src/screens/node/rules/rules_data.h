// The app data the rule screens read: the selected node and proxy mode, the
// node groups, the page links and the enumerations.
#pragma once

#include <cstdint>
#include <string>

#include "core/util/json.h"

namespace zvk::screens::rules {

// The selected node map; an empty map when there is none.
Json selectedNode();
// node_id of the selected node; 0 when absent.
std::int64_t selectedNodeId();
// The node's name, or "主节点" when it has none (not a map: none).
std::string mainNodeNameOf(const Json& node);
// The stored proxy mode when it is a whole number, else 1.
int selectedProxyMode();
const Json& nodeGroupList();
const Json& pageLinkData();
const Json& enumData();
// The node setting nodeCustomRulesEnabled: only false counts as off.
bool customRulesEnabled();
// The process clock's local time through strftime (import names, export files).
std::string localTimeText(const char* format);
// The connection is up (connected, or reloading in the background).
bool connectionRunning();

}  // namespace zvk::screens::rules
