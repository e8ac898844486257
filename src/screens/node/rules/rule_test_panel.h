// The pure parts of the rule test card's route chain.
#pragma once

#include <string>

#include "core/util/json.h"
#include "ui/element/widgets.h"

namespace zvk::screens::rules {

// The result names a custom rule (its id, or "用户规则 #n").
bool isCustomRuleMatched(const Json& result);
// "规则 #n", a rule set's name (10 units at most, else 9 and "…"), or "自定义规则".
std::string extractMatchedRuleName(const Json& result);
ui::Color topologyExitColor(const Json& result);
// mainNode: the selected node's name, or "主节点" (mainNodeNameOf).
std::string topologyExitLabel(const Json& result, bool testing, const std::string& mainNode = "主节点");
// The trimmed input, cut to 15 units and ".." past 17; "待输入目标" when empty.
std::string topologyTargetLabel(const std::string& input);

}  // namespace zvk::screens::rules
