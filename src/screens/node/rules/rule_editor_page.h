// The rule editor of "/node/rules/editor": adds one rule set or edits one
// (given as base64url JSON in rule_b64, or as percent-encoded JSON in rule),
// with its name, its ordered match conditions and one exit action.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/util/json.h"
#include "ui/element/controllers.h"
#include "ui/page/page.h"

namespace zvk::screens::rules {

struct RuleEditorState {
  Json children = Json::array();
  std::string selectedAction = "PROXY_DEFAULT";
  std::int64_t targetNodeId = 0;
  std::string targetNodeName;
  std::string targetNodeImageUrl;
  std::shared_ptr<ui::TextController> ruleNameController = ui::TextController::make();
  bool isEditing = false;
  std::string editingId;
  bool ruleEnabled = true;
  std::int64_t ruleOrder = -1;
  // Every node of every group with its group's name under group_name.
  std::shared_ptr<const Json> allNodes = std::make_shared<const Json>(Json::array());
  Json selectedApps = Json::array();
  // The conditions as they stood before the last delete; null when none.
  std::shared_ptr<const Json> childrenBeforeDelete;
  // The baseline of the unsaved-changes check.
  std::string initialName;
  std::string initialAction;
  std::int64_t initialTargetNodeId = 0;
  std::size_t initialChildCount = 0;
  std::string initialChildrenKey;
  // A save runs once at a time; shared by every copy of the state.
  std::shared_ptr<bool> submitting = std::make_shared<bool>(false);
};

using EditorCtx = ui::Context<RuleEditorState>;

namespace RuleEditorAction {
inline constexpr ui::ActionType<Json> addChild{"RuleEditorAction.addChild"};
inline constexpr ui::ActionType<Json> updateChild{"RuleEditorAction.updateChild"};
inline constexpr ui::ActionType<std::string> deleteChild{"RuleEditorAction.deleteChild"};
inline constexpr ui::ActionType<> undoDeleteChild{"RuleEditorAction.undoDeleteChild"};
// {oldIndex, newIndex}: the condition moved from one place to the other.
inline constexpr ui::ActionType<Json> reorderChild{"RuleEditorAction.reorderChild"};
inline constexpr ui::ActionType<std::string> selectAction{"RuleEditorAction.selectAction"};
inline constexpr ui::ActionType<Json> selectNode{"RuleEditorAction.selectNode"};
inline constexpr ui::ActionType<> pickApps{"RuleEditorAction.pickApps"};
inline constexpr ui::ActionType<Json> appsSelected{"RuleEditorAction.appsSelected"};
inline constexpr ui::ActionType<> submitRule{"RuleEditorAction.submitRule"};
inline constexpr ui::ActionType<> onUpdateUi{"RuleEditorAction.onUpdateUi"};
}  // namespace RuleEditorAction

class NodeRulesEditorPage {
 public:
  static std::shared_ptr<const ui::PageDef<RuleEditorState>> def();
  static ui::PagePtr make(const Json& params);
  // The state for the route's query map (name -> list of values), or none.
  static RuleEditorState initState(const Json& params);
};

// type:value of each condition joined by "|".
std::string childrenKey(const Json& children);
bool hasUnsavedChanges(const RuleEditorState& s);

void addEditorEffects(ui::PageDef<RuleEditorState>& def);
ui::Element buildEditorView(const RuleEditorState& s, const EditorCtx& ctx);
// The flows the view runs.
void showChildEditor(const EditorCtx& ctx, const Json* existingChild);
void deleteChildWithUndo(const EditorCtx& ctx, const std::string& id, const Json& value);
void chooseAction(const EditorCtx& ctx, const std::string& action);
void confirmExit(const EditorCtx& ctx);

}  // namespace zvk::screens::rules
