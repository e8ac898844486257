// The application's front to the rules: every call makes a fresh
// CoreRuleStorage over the bound store and node group list, so a store that
// start-up creates later is picked up by the next call.
#pragma once

#include <functional>

#include "core/rules/core_rule_storage.h"

namespace zvk::core {

// A store that holds nothing: every read, write and removal fails.
class UnavailableRuleStorage final : public StorageInterface {
 public:
  Task<std::optional<std::string>> getString(std::string key) override;
  Task<void> setString(std::string key, std::string value) override;
  Task<void> remove(std::string key) override;
  bool isPersistent() const override { return false; }
};

class RuleStorage {
 public:
  // The application's store, or nullptr while start-up has not created one.
  using StorageSource = std::function<StorageInterface*()>;
  // The current node group list (a JSON list of NodeGroupRecord maps).
  using NodeGroupSource = std::function<const Json&()>;

  // Start-up binds the application's store and node groups; unbound, the
  // rules use UnavailableRuleStorage and an empty node list.
  static void bind(StorageSource storage, NodeGroupSource groups,
                   CoreRuleStorage::PersistenceRestorer restorer = {});

  static Task<Json> loadRules();
  static Task<bool> saveRules(Json rules);
  static Task<int> getEnabledCount();
  // Stored rules, enabled ones in order, flattened and normalised for the node.
  static Task<Json> loadForRuntime(std::int64_t currentNodeId);
  static Json normalizeRulesForRuntime(const Json& rules, std::int64_t currentNodeId);
  static std::string getRuntimeAction(const Json& rule, std::int64_t currentNodeId);
  static bool isProxyNodeTargetInvalid(const Json& rule);
  static Json collectReferencedNodes(const Json& rules, std::int64_t currentNodeId);
  static std::string saveFailureMessage(std::string message);
  static std::optional<Json> findNodeById(std::int64_t id);
  static Json getAllNodesFlatList();
};

}  // namespace zvk::core
