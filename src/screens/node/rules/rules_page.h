// The custom rule list of "/node/rules": switch, delete with undo, reorder,
// open the rule editor or the text editor, import, export, and test where a
// target would go. A running connection restarts 650 ms after the last saved
// change so that the core routes by the stored rules.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/async/async.h"
#include "core/async/one_shot_timer.h"
#include "core/util/json.h"
#include "shell/theme.h"
#include "ui/element/controllers.h"
#include "ui/page/page.h"

namespace zvk::screens::rules {

// What a page keeps for its life, shared by its state's copies: the restart
// pending after a saved change, and the rule-test generation (raised by every
// run, a cleared test and the dispose; an answer counts only while it still
// holds its run's value).
struct RulesWork {
  core::OneShotTimer restartDebounce;
  int testGeneration = 0;
};

struct RulesState {
  // The rules shown, in display order; never changed in place.
  std::shared_ptr<const Json> rules = std::make_shared<const Json>(Json::array());
  bool isLoading = true;
  // From the app data store: the node groups and the selection (the rows'
  // node names and flags); the master switch as stored when last read.
  std::shared_ptr<const Json> nodeGroups = std::make_shared<const Json>(Json::array());
  Json selectedNode;
  int proxyMode = 1;
  bool customRulesEnabled = true;
  // The whole list as it was before the last delete; none once undone.
  std::optional<Json> undoSnapshot;
  std::shared_ptr<RulesWork> work = std::make_shared<RulesWork>();
  // Shared by every copy of the state.
  std::shared_ptr<ui::TextController> testInputController = ui::TextController::make();
  std::shared_ptr<core::OneShotTimer> testDebounceTimer = std::make_shared<core::OneShotTimer>();
  // A RuleTestResult map, or null.
  Json testResult;
  bool isTestingRule = false;
  // The page's scroll (shared by copies): with it only the rows near the view are built.
  std::shared_ptr<ui::ScrollController> scroll = ui::ScrollController::make();

  const Json& list() const { return *rules; }
};

using RulesCtx = ui::Context<RulesState>;

namespace RulesAction {
inline constexpr ui::ActionType<> loadRules{"RulesAction.loadRules"};
inline constexpr ui::ActionType<Json> setRules{"RulesAction.setRules"};
inline constexpr ui::ActionType<std::string> deleteRule{"RulesAction.deleteRule"};
inline constexpr ui::ActionType<> undoDeleteRule{"RulesAction.undoDeleteRule"};
inline constexpr ui::ActionType<std::string> toggleRule{"RulesAction.toggleRule"};
inline constexpr ui::ActionType<> tapAddRule{"RulesAction.tapAddRule"};
inline constexpr ui::ActionType<Json> tapEditRule{"RulesAction.tapEditRule"};
inline constexpr ui::ActionType<> tapGuide{"RulesAction.tapGuide"};
inline constexpr ui::ActionType<> tapImportPreset{"RulesAction.tapImportPreset"};
inline constexpr ui::ActionType<> tapImportLocal{"RulesAction.tapImportLocal"};
inline constexpr ui::ActionType<> tapExportRules{"RulesAction.tapExportRules"};
inline constexpr ui::ActionType<> tapTextEditor{"RulesAction.tapTextEditor"};
// {oldIndex, newIndex}, newIndex the row's final position.
inline constexpr ui::ActionType<Json> reorderRules{"RulesAction.reorderRules"};
inline constexpr ui::ActionType<> tapTestRule{"RulesAction.tapTestRule"};
inline constexpr ui::ActionType<std::string> testInputChanged{"RulesAction.testInputChanged"};
inline constexpr ui::ActionType<Json> setTestingRule{"RulesAction.setTestingRule"};
inline constexpr ui::ActionType<Json> setTestResult{"RulesAction.setTestResult"};
inline constexpr ui::ActionType<> clearTestResult{"RulesAction.clearTestResult"};
inline constexpr ui::ActionType<> onUpdateUi{"RulesAction.onUpdateUi"};
// The master switch as stored (the page reads it when it loads and on onUpdateUi).
inline constexpr ui::ActionType<bool> masterSwitchRead{"RulesAction.masterSwitchRead"};
// The list before a saved delete, kept for its undo; null forgets it.
inline constexpr ui::ActionType<Json> keepUndo{"RulesAction.keepUndo"};
}  // namespace RulesAction

class NodeRulesPage {
 public:
  static std::shared_ptr<const ui::PageDef<RulesState>> def();
  static ui::PagePtr make(const Json& params);
  static RulesState initState();
};

// ---- shared operations of the page's effects (rules_effects.cpp)
// Reads, sorts by order and shows the stored rules; never throws.
Task<void> loadAndSetRules(RulesCtx ctx);
// Saves the whole list; false (after the failure toast) when it was not stored.
Task<bool> persistRules(Json rules);
// The debounced restart of a running connection after a saved change.
void restartProxyIfNeeded(const RulesCtx& ctx);

// ---- the list's changes, pure: a new list, the changed rule maps copied
// The list with that rule's "enabled" flipped; the same list without it.
Json toggledRules(const Json& rules, const std::string& id);
// The list without that rule, renumbered, and the removed rule's "value";
// nullopt without it.
struct RuleRemoval {
  Json rules;
  Json value;
};
std::optional<RuleRemoval> withoutRule(const Json& rules, const std::string& id);
// The list with the row at {"oldIndex"} moved to {"newIndex"}, renumbered;
// nullopt for a move that moves nothing.
std::optional<Json> movedRules(const Json& rules, const Json& move);

// ---- the effects of the other parts
void addListEffects(ui::PageDef<RulesState>& def);
void addTestEffects(ui::PageDef<RulesState>& def);
void addImportEffects(ui::PageDef<RulesState>& def);
void addExportEffects(ui::PageDef<RulesState>& def);

// ---- the view (rules_view.cpp, rule_test_panel.cpp)
ui::Element buildRulesView(const RulesState& state, const RulesCtx& ctx);
ui::Element buildTestSection(const RulesState& state, const RulesCtx& ctx, const shell::Look& look);

}  // namespace zvk::screens::rules
