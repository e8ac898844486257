// The rule block text: one block per top-level rule, and plain TYPE,VALUE lists.
#include <array>

#include "core/rules/core_rule_storage.h"
#include "core/rules/rule_type.h"
#include "core/util/json_fields.h"
#include "core/util/text.h"
#include "core/util/tools.h"

namespace zvk::core {

namespace {

constexpr std::string_view kSetHeader = "# ── 规则集:";
constexpr std::string_view kHeader = "# ── 规则";
// No space after the colon, so "# action:DIRECT" reads the same as "# action: DIRECT"; the reader
// trims what follows.
constexpr std::string_view kActionPrefix = "# action:";
constexpr std::string_view kEnabledPrefix = "# enabled:";

std::string typeForText(std::string_view type) { return text::replaceAll(type, "_", "-"); }

// Upper-cased and with "-" written as "_".
std::string canonicalType(std::string_view raw) {
  return text::replaceAll(text::toUpper(text::trimUnicodeView(raw)), "-", "_");
}

// What has been read of the current block. The initial values are what a block gets when it has no
// action or enabled line: PROXY_DEFAULT, no target, enabled.
struct BlockState {
  bool inBlock = false;
  bool ruleSet = false;
  std::string setName;
  std::string action = "PROXY_DEFAULT";
  std::int64_t targetId = 0;
  std::string targetName;
  bool enabled = true;
  std::vector<std::string> lines;
};

// Appends the collected block to rules and clears the state. textToRules calls it at each header
// and once at the end; without an open block it does nothing.
void finishBlock(BlockState& state, Json& rules) {
  if (!state.inBlock) return;
  Json kept = Json::array();
  for (const auto& line : state.lines) {
    const auto parts = text::split(line, ',');
    if (parts.size() < 2) continue;
    const auto type = CoreRuleStorage::normalizeType(canonicalType(parts[0]));
    if (!type) continue;
    // Joined again from the second part on, so commas inside a value survive:
    // "APP-PACKAGE,com.a,b" gives com.a,b.
    const std::string value = text::trimUnicode(text::join(parts, ",", 1));
    if (value.empty()) continue;
    kept.push_back(Json{{"type", *type}, {"value", value}});
  }
  // A rule set is appended even when no line was kept, then with empty children; a plain block
  // without one adds nothing.
  if (state.ruleSet) {
    Json children = Json::array();
    for (std::size_t i = 0; i < kept.size(); ++i) {
      children.push_back(Json{{"id", CoreRuleStorage::generateId()},
                              {"type", kept[i]["type"]},
                              {"value", kept[i]["value"]},
                              {"order", static_cast<std::int64_t>(i)}});
    }
    rules.push_back(Json{{"id", CoreRuleStorage::generateId()},
                         {"type", kRuleSetType},
                         {"value", state.setName},
                         {"action", state.action},
                         {"target_node_id", state.targetId},
                         {"target_node_name", state.targetName},
                         {"enabled", state.enabled},
                         {"order", static_cast<std::int64_t>(rules.size())},
                         {"children", std::move(children)}});
  } else {
    // Each line becomes a rule of its own that repeats the block's action and target. order is the
    // index in the whole result, so three lines after one rule set get 1, 2 and 3.
    for (const auto& line : kept) {
      rules.push_back(Json{{"id", CoreRuleStorage::generateId()},
                           {"type", line["type"]},
                           {"value", line["value"]},
                           {"action", state.action},
                           {"target_node_id", state.targetId},
                           {"target_node_name", state.targetName},
                           {"enabled", state.enabled},
                           {"order", static_cast<std::int64_t>(rules.size())}});
    }
  }
  // Without this reset the next block would inherit the action, target and lines of this one.
  state = BlockState{};
}

}  // namespace

std::optional<std::string> CoreRuleStorage::normalizeType(std::string_view type) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kTypes{{
      {"DOMAIN", "DOMAIN"},
      {"DOMAIN_SUFFIX", "DOMAIN_SUFFIX"},
      {"DOMAIN_KEYWORD", "DOMAIN_KEYWORD"},
      {"IP_CIDR", "IP_CIDR"},
      {"IP_CIDR6", "IP_CIDR"},
      {"GEOIP", "GEOIP"},
      {"APP_PACKAGE", "APP_PACKAGE"},
      {"PORT", "PORT"},
      {"PORT_RANGE", "PORT_RANGE"},
      {"PROCESS_NAME", "PROCESS_NAME"},
  }};
  // An exact, case-sensitive match, so finishBlock passes the type through canonicalType first.
  // RULE_SET is not in the table, so a set cannot be nested as a line.
  for (const auto& [from, to] : kTypes) {
    if (from == type) return std::string(to);
  }
  return std::nullopt;
}

std::int64_t CoreRuleStorage::tryParseInt(std::string_view value) {
  return text::parseInt(text::trimUnicodeView(value)).value_or(0);
}

std::string CoreRuleStorage::rulesToText(const Json& rules) {
  std::string out;
  if (!rules.is_array()) return out;
  bool first = true;
  for (const auto& rule : rules) {
    if (!first) out += "\n";
    first = false;
    const std::string type = field::text(rule, "type");
    const bool ruleSet = type == kRuleSetType;
    out += ruleSet ? "# ── 规则集: " + field::text(rule, "value") + " ──\n" : "# ── 规则 ──\n";
    std::string action = rule.is_object() && rule.contains("action") && !rule["action"].is_null()
                             ? field::text(rule, "action")
                             : std::string("PROXY_DEFAULT");
    if (action == "PROXY_NODE") {
      // The rule is an object here, since an action was read from it, so value() does not throw
      // for its type. The id may be an integer or text such as "12"; other kinds are written as 0.
      const Json id = rule.value("target_node_id", Json());
      const std::int64_t targetId = id.is_number_integer() ? id.get<std::int64_t>()
                                    : id.is_string()       ? tryParseInt(id.get<std::string>())
                                                           : 0;
      // The name comes last because it may hold colons itself: 12 and "HK: 01" give
      // PROXY_NODE:12:HK: 01.
      action += ":" + std::to_string(targetId) + ":" + field::text(rule, "target_node_name");
    }
    out += "# action: " + action + "\n";
    const auto enabled = rule.is_object() ? rule.find("enabled") : rule.end();
    // A missing or non-boolean enabled is written as false, whereas a block read without the line
    // counts as enabled.
    const bool on = rule.is_object() && enabled != rule.end() && enabled->is_boolean() && enabled->get<bool>();
    out += std::string("# enabled: ") + (on ? "true" : "false") + "\n";
    if (ruleSet) {
      const auto children = rule.find("children");
      if (children != rule.end() && children->is_array()) {
        for (const auto& child : *children) {
          out += typeForText(field::text(child, "type")) + "," + field::text(child, "value") + "\n";
        }
      }
    } else {
      out += typeForText(type) + "," + field::text(rule, "value") + "\n";
    }
  }
  return out;
}

Json CoreRuleStorage::textToRules(std::string_view input) {
  Json rules = Json::array();
  if (text::trimUnicodeView(input).empty()) return rules;
  BlockState state;
  for (const auto& raw : text::split(input, '\n')) {
    const std::string line = text::trimUnicode(raw);
    if (line.empty()) continue;
    if (line.starts_with(kHeader)) {
      // Has to come before the assignments below, as it resets the whole state.
      finishBlock(state, rules);
      state.inBlock = true;
      if (line.starts_with(kSetHeader)) {
        state.ruleSet = true;
        // Drops every ── left in the line, so a name written as a──b is kept as ab.
        state.setName = text::trimUnicode(text::replaceAll(line.substr(kSetHeader.size()), "──", ""));
      }
    } else if (line.starts_with(kActionPrefix)) {
      if (!state.inBlock) continue;
      const std::string rest = text::trimUnicode(line.substr(kActionPrefix.size()));
      if (rest.starts_with("PROXY_NODE:")) {
        const auto parts = text::split(rest, ':');
        state.action = "PROXY_NODE";
        state.targetId = parts.size() > 1 ? tryParseInt(parts[1]) : 0;
        // Parts from the third on are rejoined: PROXY_NODE:7:JP:01 gives id 7 and name JP:01.
        state.targetName = parts.size() > 2 ? text::join(parts, ":", 2) : std::string();
      } else {
        // A target from an earlier action line of the block stays in the state. A bare PROXY_NODE
        // without a colon lands here too.
        state.action = rest;
      }
    } else if (line.starts_with(kEnabledPrefix)) {
      if (!state.inBlock) continue;
      // Exact comparison: "True" or an empty value disables the block.
      state.enabled = text::trimUnicode(line.substr(kEnabledPrefix.size())) == "true";
    } else if (line.starts_with("#")) {
      // Tested after the three known prefixes, which start with # as well.
      continue;
    } else if (state.inBlock) {
      // Kept as text until the block ends, so an action line below a condition still applies to
      // it.
      state.lines.push_back(line);
    }
  }
  finishBlock(state, rules);
  return rules;
}

Json CoreRuleStorage::parseRuleText(std::string_view input) {
  Json children = Json::array();
  if (text::trimUnicodeView(input).empty()) return children;
  for (const auto& raw : text::split(input, '\n')) {
    const std::string line = text::trimUnicode(raw);
    if (line.empty() || line.starts_with("#")) continue;
    const auto parts = text::split(line, ',');
    if (parts.size() < 2) continue;
    std::string type = canonicalType(parts[0]);
    // The second part alone is the value, so "DOMAIN,a.com,Proxy" gives a.com, where textToRules
    // would keep "a.com,Proxy".
    const std::string value = text::trimUnicode(parts[1]);
    if (value.empty()) continue;
    if (type == "IP_CIDR6") type = "IP_CIDR";
    // A narrower set than normalizeType accepts: ports, packages and process names are skipped in
    // a plain list.
    if (type != "DOMAIN" && type != "DOMAIN_SUFFIX" && type != "DOMAIN_KEYWORD" && type != "GEOIP" &&
        type != "IP_CIDR") {
      continue;
    }
    children.push_back(Json{{"id", generateId()},
                            {"type", type},
                            {"value", value},
                            {"order", static_cast<std::int64_t>(children.size())}});
  }
  return children;
}

}  // namespace zvk::core
