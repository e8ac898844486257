// Whitelist checks of the outbounds, the DNS and route sections, their rules
// and the rule-set entries of a proxy core configuration.
#pragma once

#include <string>
#include <string_view>

#include "coresvc/config/config_check.h"
#include "coresvc/json/json.h"

namespace zvk::coresvc {

enum class RuleMode { dns, route };

bool check_outbound(const JsonValue& outbound);
bool check_rules(const JsonValue& rules, RuleMode mode);
// Rewrites each entry's "path" to the install directory's own file and lists the file names.
bool check_rule_set(JsonValue& ruleSet, std::string_view installDir, CheckedConfig& out);
bool check_dns_section(const JsonValue& dns);
bool check_route_section(JsonValue& route, std::string_view installDir, CheckedConfig& out);

}  // namespace zvk::coresvc
