#include "core/rules/core_rule_storage.h"

#include <algorithm>
#include <set>
#include <typeinfo>

#include "core/async/clock.h"
#include "core/log/logger.h"
#include "core/rules/rule_type.h"
#include "core/rules/save_chain.h"
#include "core/store/core_box_storage.h"
#include "core/util/json_fields.h"
#include "core/util/text.h"
#include "core/util/tools.h"

namespace zvk::core {

namespace {

Logger& log() { return Logger::get("/core/RuleStorage"); }

Json decodeRecord(const Json& element, std::size_t index) {
  Json copy = element;
  const auto order = copy.find("order");
  std::optional<std::int64_t> kept;
  if (order != copy.end()) {
    if (order->is_number_integer() || order->is_number_unsigned()) {
      kept = field::toInt(*order).value_or(0);
    } else if (order->is_string()) {
      kept = text::parseInt(text::trimView(order->get_ref<const std::string&>()));
    }
  }
  copy["order"] = kept.value_or(static_cast<std::int64_t>(index));
  auto children = copy.find("children");
  if (children != copy.end() && children->is_array()) {
    for (std::size_t i = 0; i < children->size(); ++i) {
      auto& child = (*children)[i];
      if (child.is_object()) child = decodeRecord(child, i);
    }
  }
  return copy;
}

// The stored text decoded: the rules, and whether every element decoded.
struct Decoded {
  Json rules = Json::array();
  bool intact = true;
};

Decoded decodeStored(const std::string& stored, bool logProblems) {
  Decoded out;
  Json parsed;
  try {
    parsed = Json::parse(stored);
  } catch (const std::exception& e) {
    if (logProblems) log().log(std::string("loadRules error: ") + e.what());
    out.intact = false;
    return out;
  }
  if (!parsed.is_array()) {
    if (logProblems) log().log("loadRules error: stored rules are not a list");
    out.intact = false;
    return out;
  }
  for (std::size_t i = 0; i < parsed.size(); ++i) {
    if (!parsed[i].is_object()) {
      if (logProblems) log().log("loadRules skipped rule " + std::to_string(i) + ": not an object");
      out.intact = false;
      continue;
    }
    out.rules.push_back(decodeRecord(parsed[i], i));
  }
  return out;
}

std::string errorKind(const std::exception& e) {
  if (dynamic_cast<const StorageWriteError*>(&e) != nullptr) return "StorageWriteError";
  if (dynamic_cast<const Json::exception*>(&e) != nullptr) return "JsonError";
  return "Exception";
}

bool byOrder(const Json& a, const Json& b) { return field::integer(a, "order") < field::integer(b, "order"); }

}  // namespace

Task<Json> CoreRuleStorage::loadRules() {
  try {
    const auto stored = co_await storage_.getString(std::string(kStoreKey));
    if (!stored || stored->empty()) co_return Json::array();
    co_return decodeStored(*stored, true).rules;
  } catch (const std::exception& e) {
    log().log(std::string("loadRules error: ") + e.what());
    co_return Json::array();
  }
}

Task<bool> CoreRuleStorage::saveRules(Json rules) {
  try {
    const std::string text = rules.dump();
    auto turn = co_await SaveChain::wait(&storage_);
    co_return co_await writeRules(text);
  } catch (const std::exception& e) {
    log().log("saveRules error: " + errorKind(e));
    co_return false;
  }
}

Task<bool> CoreRuleStorage::writeRules(const std::string& text) {
  if (!storage_.isPersistent()) {
    bool restored = false;
    if (restorer_) {
      restored = co_await restorer_(storage_);
    } else if (auto* box = dynamic_cast<CoreBoxStorage*>(&storage_)) {
      restored = co_await box->ensurePersistent();
    }
    if (!restored) co_return false;
  }
  const std::string key(kStoreKey);
  // Rules that could not be read are kept aside rather than replaced.
  const auto previous = co_await storage_.getString(key);
  if (previous && !previous->empty() && !decodeStored(*previous, false).intact) {
    const std::string aside = std::string(kUnreadableKeyPrefix) + std::to_string(Clock::current().wallMs());
    co_await storage_.setString(aside, *previous);
    log().log("saveRules kept unreadable stored rules under " + aside);
  }
  co_await storage_.setString(key, text);
  const auto readBack = co_await storage_.getString(key);
  if (!readBack || *readBack != text) {
    log().log("saveRules read-back mismatch");
    co_return false;
  }
  co_return true;
}

Task<int> CoreRuleStorage::getEnabledCount() {
  const Json rules = co_await loadRules();
  int count = 0;
  for (const auto& rule : rules) {
    const auto enabled = rule.find("enabled");
    if (enabled != rule.end() && enabled->is_boolean() && enabled->get<bool>()) ++count;
  }
  co_return count;
}

std::string CoreRuleStorage::generateId() {
  return std::to_string(Clock::current().wallMs()) + "_" + std::to_string(Tools::randInt(0, 99999));
}

Json CoreRuleStorage::getEnabledSorted(const Json& rules) {
  Json out = Json::array();
  if (!rules.is_array()) return out;
  std::vector<std::pair<std::int64_t, const Json*>> enabled;
  for (const auto& rule : rules) {
    if (!rule.is_object()) continue;
    const auto flag = rule.find("enabled");
    if (flag != rule.end() && flag->is_boolean() && flag->get<bool>()) {
      enabled.emplace_back(field::integer(rule, "order"), &rule);
    }
  }
  std::stable_sort(enabled.begin(), enabled.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [order, rule] : enabled) out.push_back(*rule);
  return out;
}

Json CoreRuleStorage::flattenForRuntime(const Json& rules) {
  Json out = Json::array();
  if (!rules.is_array()) return out;
  std::set<std::string> seen;
  auto keyOf = [](const Json& item) {
    return field::text(item, "type") + std::string(1, '\0') + field::text(item, "value");
  };
  for (const auto& rule : rules) {
    if (!rule.is_object()) continue;
    if (field::text(rule, "type") != kRuleSetType) {
      if (seen.insert(keyOf(rule)).second) out.push_back(rule);
      continue;
    }
    Json children = Json::array();
    const auto found = rule.find("children");
    if (found != rule.end() && found->is_array()) {
      for (const auto& child : *found) {
        if (child.is_object()) children.push_back(child);
      }
    }
    std::stable_sort(children.begin(), children.end(), byOrder);
    for (const auto& child : children) {
      if (!seen.insert(keyOf(child)).second) continue;
      const auto childId = child.find("id");
      Json runtime = Json::object();
      runtime["id"] = (childId != child.end() && !childId->is_null()) ? *childId : rule.value("id", Json());
      runtime["type"] = field::text(child, "type");
      runtime["value"] = field::text(child, "value");
      runtime["action"] = field::text(rule, "action");
      runtime["target_node_id"] = field::integer(rule, "target_node_id");
      runtime["target_node_name"] = field::text(rule, "target_node_name");
      runtime["enabled"] = true;
      runtime["order"] = static_cast<std::int64_t>(out.size());
      out.push_back(std::move(runtime));
    }
  }
  return out;
}

bool CoreRuleStorage::isProxyNodeTargetInvalid(const Json& rule) const {
  if (field::text(rule, "action") != rule_action::kProxyNode) return false;
  const std::int64_t target = field::integer(rule, "target_node_id");
  return !(target > 0 && nodes_.findNodeById(target).has_value());
}

std::string CoreRuleStorage::getRuntimeAction(const Json& rule, std::int64_t currentNodeId) const {
  const std::string action = field::text(rule, "action");
  if (action == rule_action::kProxyNode) {
    const std::int64_t target = field::integer(rule, "target_node_id");
    if (target < 1 || (currentNodeId > 0 && currentNodeId == target)) return std::string(rule_action::kProxyDefault);
  }
  if (isProxyNodeTargetInvalid(rule)) return std::string(rule_action::kProxyDefault);
  return action;
}

Json CoreRuleStorage::normalizeRulesForRuntime(const Json& rules, std::int64_t currentNodeId) const {
  Json out = Json::array();
  if (!rules.is_array()) return out;
  for (const auto& rule : rules) {
    if (!rule.is_object()) continue;
    Json copy = rule;
    const std::string runtime = getRuntimeAction(copy, currentNodeId);
    if (runtime == field::text(copy, "action")) {
      copy.erase("runtime_fallback");
    } else {
      copy["action"] = runtime;
      copy["runtime_fallback"] = true;
    }
    if (runtime == rule_action::kProxyDefault) {
      copy["target_node_id"] = 0;
      copy["target_node_name"] = "";
      copy["target_node_image_url"] = "";
    } else if (runtime == rule_action::kProxyNode) {
      if (field::text(copy, "target_node_image_url").empty()) {
        if (auto node = nodes_.findNodeById(field::integer(copy, "target_node_id"))) {
          copy["target_node_image_url"] = field::text(*node, "image_url");
        }
      }
    }
    out.push_back(std::move(copy));
  }
  return out;
}

Json CoreRuleStorage::collectReferencedNodes(const Json& rules, std::int64_t currentNodeId) const {
  Json out = Json::array();
  std::set<std::int64_t> wanted;
  if (rules.is_array()) {
    for (const auto& rule : rules) {
      if (field::text(rule, "action") != rule_action::kProxyNode) continue;
      const std::int64_t id = field::integer(rule, "target_node_id");
      if (id > 0 && id != currentNodeId) wanted.insert(id);
    }
  }
  if (wanted.empty()) return out;
  std::set<std::int64_t> collected;
  for (const auto& group : nodes_.getNodeGroupList()) {
    const auto list = group.find("node_list");
    if (list == group.end() || !list->is_array()) continue;
    for (const auto& node : *list) {
      if (!node.is_object()) continue;
      const auto nodeId = node.find("node_id");
      if (nodeId == node.end() || !nodeId->is_number_integer()) continue;
      const std::int64_t id = nodeId->get<std::int64_t>();
      if (!wanted.contains(id) || !collected.insert(id).second) continue;
      Json picked = Json::object();
      for (const char* key : {"node_id", "server_ip", "server_port", "password", "ssl_sni", "name", "image_url",
                              "country_name"}) {
        const auto value = node.find(key);
        picked[key] = value == node.end() ? Json() : *value;
      }
      out.push_back(std::move(picked));
      if (collected.size() == wanted.size()) return out;
    }
  }
  return out;
}

}  // namespace zvk::core
