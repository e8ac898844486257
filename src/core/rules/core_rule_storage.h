// The user's custom routing rules: storage in the store, the flat runtime
// list for the proxy core, the rule block text format and its validator.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/async/async.h"
#include "core/rules/node_data_provider.h"
#include "core/store/storage_interface.h"
#include "core/util/json.h"

namespace zvk::core {

class CoreRuleStorage {
 public:
  static constexpr std::string_view kStoreKey = "customRoutingRules";
  // Where an undecodable stored list is kept (with the time appended) before a
  // save replaces it.
  static constexpr std::string_view kUnreadableKeyPrefix = "customRoutingRules_unreadable_";

  // Asked when the store is not persistent; true when it became persistent
  // again. Without one, a CoreBoxStorage is asked to reopen its disk box and
  // any other store answers false.
  using PersistenceRestorer = std::function<Task<bool>(StorageInterface&)>;

  CoreRuleStorage(StorageInterface& storage, const NodeDataProvider& nodes, PersistenceRestorer restorer = {})
      : storage_(storage), nodes_(nodes), restorer_(std::move(restorer)) {}

  // The stored list of RuleRecord maps. A corrupt list loads as empty and an
  // element that is no map is skipped; both are logged.
  Task<Json> loadRules();
  // True when the list was stored and read back equal. Saves to one store run
  // one after another in the order started.
  Task<bool> saveRules(Json rules);
  // Stored top-level rules whose enabled is exactly true.
  Task<int> getEnabledCount();

  static std::string generateId();
  static Json getEnabledSorted(const Json& rules);
  static Json flattenForRuntime(const Json& rules);

  Json normalizeRulesForRuntime(const Json& rules, std::int64_t currentNodeId) const;
  std::string getRuntimeAction(const Json& rule, std::int64_t currentNodeId) const;
  bool isProxyNodeTargetInvalid(const Json& rule) const;
  Json collectReferencedNodes(const Json& rules, std::int64_t currentNodeId) const;

  // Rule block text (rule_text.cpp).
  static std::string rulesToText(const Json& rules);
  static Json textToRules(std::string_view text);
  // A plain TYPE,VALUE list into the children of one rule set.
  static Json parseRuleText(std::string_view text);
  static std::int64_t tryParseInt(std::string_view text);
  // Upper-cased type with "_" -> the rule type, or nothing.
  static std::optional<std::string> normalizeType(std::string_view type);

  // Validator (rule_validator.cpp): a list of {line, message, level} maps.
  static Json validateText(std::string_view text);
  static std::optional<std::string> validateValue(std::string_view type, std::string_view value);
  static std::optional<std::string> validateCidr(std::string_view value);

 private:
  Task<bool> writeRules(const std::string& text);

  StorageInterface& storage_;
  const NodeDataProvider& nodes_;
  PersistenceRestorer restorer_;
};

}  // namespace zvk::core
