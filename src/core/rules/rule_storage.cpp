/*
 * Forwards rule calls to a short-lived CoreRuleStorage built from one process-wide binding of
 * store source, node group source and restorer. The sources are asked again on each call, and an
 * absent store or list is replaced by one that fails or is empty. Calls that await keep their
 * storage in their own coroutine, while the synchronous ones use withStorage or a temporary
 * provider. The binding is shared without a lock, so bind() must not run alongside other calls.
 */
#include "core/rules/rule_storage.h"

#include <stdexcept>

namespace zvk::core {

namespace {

struct Binding {
  RuleStorage::StorageSource storage;
  RuleStorage::NodeGroupSource groups;
  CoreRuleStorage::PersistenceRestorer restorer;
};

Binding& binding() {
  static Binding bound;
  return bound;
}

StorageInterface* boundStore() { return binding().storage ? binding().storage() : nullptr; }

StorageInterface& storeOrUnavailable() {
  static UnavailableRuleStorage unavailable;
  StorageInterface* store = boundStore();
  // A missing store becomes one that throws on use, so callers get a reference and need no null
  // check.
  return store != nullptr ? *store : unavailable;
}

const Json& groups() {
  static const Json empty = Json::array();
  return binding().groups ? binding().groups() : empty;
}

// Runs f with a fresh CoreRuleStorage; the provider lives for the call.
template <class F>
auto withStorage(F&& f) {
  // f has to finish its work before it returns: both locals are gone afterwards, so a Task that
  // uses them must not be handed out.
  NodeGroupListProvider nodes(groups());
  CoreRuleStorage storage(storeOrUnavailable(), nodes, binding().restorer);
  return f(storage);
}

}  // namespace

Task<std::optional<std::string>> UnavailableRuleStorage::getString(std::string) {
  throw std::runtime_error("Rule storage is unavailable");
  // Not reached, but a co_ keyword is what makes this a coroutine, so the exception goes through
  // the Task's promise rather than straight out of the call.
  co_return std::nullopt;
}

Task<void> UnavailableRuleStorage::setString(std::string, std::string) {
  throw StorageWriteError("Rule storage is unavailable");
  co_return;
}

Task<void> UnavailableRuleStorage::remove(std::string) {
  throw std::logic_error("Rule storage is unavailable");
  co_return;
}

void RuleStorage::bind(StorageSource storage, NodeGroupSource groups, CoreRuleStorage::PersistenceRestorer restorer) {
  // All three parts are replaced together; a call without a restorer clears the earlier one.
  binding() = Binding{std::move(storage), std::move(groups), std::move(restorer)};
}

Task<Json> RuleStorage::loadRules() {
  // These locals live in the coroutine frame and so last across the suspension in co_await, which
  // withStorage could not offer.
  NodeGroupListProvider nodes(groups());
  CoreRuleStorage storage(storeOrUnavailable(), nodes, binding().restorer);
  co_return co_await storage.loadRules();
}

Task<bool> RuleStorage::saveRules(Json rules) {
  NodeGroupListProvider nodes(groups());
  CoreRuleStorage storage(storeOrUnavailable(), nodes, binding().restorer);
  co_return co_await storage.saveRules(std::move(rules));
}

Task<int> RuleStorage::getEnabledCount() {
  NodeGroupListProvider nodes(groups());
  CoreRuleStorage storage(storeOrUnavailable(), nodes, binding().restorer);
  co_return co_await storage.getEnabledCount();
}

Task<Json> RuleStorage::loadForRuntime(std::int64_t currentNodeId) {
  const Json stored = co_await loadRules();
  const Json flat = CoreRuleStorage::flattenForRuntime(CoreRuleStorage::getEnabledSorted(stored));
  // The node groups are fetched anew here, after the load, so a list changed meanwhile is the one
  // used.
  co_return normalizeRulesForRuntime(flat, currentNodeId);
}

Json RuleStorage::normalizeRulesForRuntime(const Json& rules, std::int64_t currentNodeId) {
  return withStorage([&](CoreRuleStorage& s) { return s.normalizeRulesForRuntime(rules, currentNodeId); });
}

std::string RuleStorage::getRuntimeAction(const Json& rule, std::int64_t currentNodeId) {
  return withStorage([&](CoreRuleStorage& s) { return s.getRuntimeAction(rule, currentNodeId); });
}

bool RuleStorage::isProxyNodeTargetInvalid(const Json& rule) {
  return withStorage([&](CoreRuleStorage& s) { return s.isProxyNodeTargetInvalid(rule); });
}

Json RuleStorage::collectReferencedNodes(const Json& rules, std::int64_t currentNodeId) {
  return withStorage([&](CoreRuleStorage& s) { return s.collectReferencedNodes(rules, currentNodeId); });
}

std::string RuleStorage::saveFailureMessage(std::string message) {
  StorageInterface* store = boundStore();
  // With no store bound the given message stays, although UnavailableRuleStorage too reports
  // itself as not persistent.
  if (store != nullptr && !store->isPersistent()) return "当前存储不可持久化，重启后规则会丢失，请重启应用后再添加";
  return message;
}

std::optional<Json> RuleStorage::findNodeById(std::int64_t id) { return NodeGroupListProvider(groups()).findNodeById(id); }

Json RuleStorage::getAllNodesFlatList() { return NodeGroupListProvider(groups()).getAllNodesFlatList(); }

}  // namespace zvk::core
