// The rule editor's save and its flows: the exit action and target node, the
// condition sheet, delete with undo, and leaving with unsaved changes.
#include <algorithm>

#include "core/log/logger.h"
#include "core/rules/core_rule_storage.h"
#include "core/rules/rule_storage.h"
#include "core/util/json_fields.h"
#include "core/util/text.h"
#include "screens/node/rules/app_picker.h"
#include "screens/node/rules/condition_sheet.h"
#include "screens/node/rules/node_picker.h"
#include "screens/node/rules/rule_editor_page.h"
#include "screens/node/rules/rule_pieces.h"
#include "shell/routes/navigation.h"
#include "shell/tools.h"
#include "shell/widgets/dialogs.h"
#include "shell/widgets/static_widget.h"

namespace zvk::screens::rules {

using namespace ui;

namespace {

core::Logger& log() { return core::Logger::get("/node/rules/editor/effect"); }

// Clears the one-at-a-time mark however the save ends.
struct SubmitTurn {
  // Shared with the editor's state and its copies, so clearing it here lets the next save through.
  std::shared_ptr<bool> flag;
  ~SubmitTurn() { *flag = false; }
};

// Checks the input, builds the rule, loads the stored list, puts the rule in and writes the list
// back. It works on a snapshot of the state, so conditions changed while the load or save is
// pending don't get in.
Task<void> submitRule(EditorCtx ctx) {
  const RuleEditorState s = ctx.state();
  // This return comes before SubmitTurn exists, so a refused second save doesn't clear the mark of
  // the first. No co_await may come between the test and the set.
  if (*s.submitting) co_return;
  *s.submitting = true;
  SubmitTurn turn{s.submitting};
  if (s.children.empty()) {
    shell::Tools::showToast("请至少添加一条匹配规则");
    co_return;
  }
  const bool toNode = s.selectedAction == "PROXY_NODE";
  if (toNode && s.targetNodeId < 1) {
    shell::Tools::showToast("请选择目标节点");
    co_return;
  }
  std::string name = core::text::trimUnicode(s.ruleNameController->text());
  if (name.empty()) name = generateRuleName(s.children);
  Json children = Json::array();
  for (const auto& c : s.children) {
    Json copy = c;
    if (core::field::text(copy, "id").empty()) copy["id"] = core::CoreRuleStorage::generateId();
    // The size before the push is the child's position, so orders run 0, 1, 2 whatever they were
    // before.
    copy["order"] = static_cast<std::int64_t>(children.size());
    children.push_back(std::move(copy));
  }
  const std::string id = s.isEditing ? s.editingId : core::CoreRuleStorage::generateId();
  // The target fields are emptied for other actions, so a node picked earlier doesn't stay in a
  // rule that no longer uses it.
  Json rule{{"id", id},
            {"type", "RULE_SET"},
            {"value", name},
            {"action", s.selectedAction},
            {"target_node_id", toNode ? s.targetNodeId : 0},
            {"target_node_name", toNode ? s.targetNodeName : std::string()},
            {"enabled", s.ruleEnabled},
            {"children", std::move(children)}};
  // Loaded at save time rather than kept from the opening of the editor, so the rule goes into the
  // list as it now stands.
  Json stored = co_await core::RuleStorage::loadRules();
  if (s.isEditing) {
    auto it = std::find_if(stored.begin(), stored.end(), [&](const Json& r) { return core::field::text(r, "id") == id; });
    if (it != stored.end()) {
      const Json& order = core::field::member(*it, "order");
      // An edit keeps the rule's place; one without a whole-number order gets its index, 2 for the
      // third entry.
      rule["order"] = order.is_number_integer() ? order.get<std::int64_t>() : static_cast<std::int64_t>(it - stored.begin());
      // An absent enabled is off, as the list and the core read it.
      rule["enabled"] = core::field::isTrue(*it, "enabled");
      *it = std::move(rule);
    } else {
      // The rule is no longer in the store: it is appended again, with the order the editor holds
      // unless that is negative.
      rule["order"] = s.ruleOrder >= 0 ? s.ruleOrder : static_cast<std::int64_t>(stored.size());
      stored.push_back(std::move(rule));
    }
  } else {
    // A new rule takes order 0 and the front, so the others move up by one. Orders 0, missing, 5
    // become 1, 2, 6, the missing one counting from its index.
    for (std::size_t i = 0; i < stored.size(); ++i) {
      const Json& order = core::field::member(stored[i], "order");
      stored[i]["order"] = (order.is_number_integer() ? order.get<std::int64_t>() : static_cast<std::int64_t>(i)) + 1;
    }
    rule["order"] = 0;
    stored.insert(stored.begin(), std::move(rule));
  }
  const std::size_t count = s.children.size();
  const bool saved = co_await core::RuleStorage::saveRules(std::move(stored));
  log().log(std::string("submitRule: ") + (s.isEditing ? "edit" : "add") + ", id=" + id +
            ", children=" + std::to_string(count) + ", saved=" + (saved ? "true" : "false"));
  // On failure the editor stays open with its input, and turn clears the mark so that the user can
  // try again.
  if (!saved) {
    shell::Tools::showToast(core::RuleStorage::saveFailureMessage("规则保存失败，请重试或重启应用后再添加"));
    co_return;
  }
  shell::Tools::showToast(s.isEditing ? "规则已更新" : "规则已添加");
  // The page may have closed during the waits; going back then would pop some other page.
  if (ctx.mounted()) shell::RouteNavigator::back(ctx.navigator());
}

// Replaces the whole app selection, passing the present one to the picker. Closing it without a
// result or with no app chosen leaves the selection as it was.
Task<void> pickApps(EditorCtx ctx) {
  if (!ctx.navigator()) co_return;
  Json chosen = Json::array();
  for (const auto& app : ctx.state().selectedApps) chosen.push_back(core::field::text(app, "packageName"));
  const RouteResult picker = ctx.navigator()->push(AppPickerPage::make(chosen));
  const std::optional<Json> result = co_await picker.wait();
  if (!result || !result->is_array() || result->empty() || !ctx.mounted()) co_return;
  Json apps = Json::array();
  for (const auto& app : *result) {
    apps.push_back(Json{{"packageName", core::field::text(app, "packageName")}, {"appName", core::field::text(app, "appName")}});
  }
  ctx.dispatch(RuleEditorAction::appsSelected(std::move(apps)));
}

// Unlike pickApps, it opens the picker with nothing chosen and adds each app as a condition of its
// own.
Task<void> addPickedApps(EditorCtx ctx) {
  if (!ctx.navigator()) co_return;
  const RouteResult picker = ctx.navigator()->push(AppPickerPage::make(Json::array()));
  const std::optional<Json> result = co_await picker.wait();
  if (!result || !result->is_array() || !ctx.mounted()) co_return;
  for (const auto& app : *result) {
    const std::string package = core::field::text(app, "packageName");
    if (package.empty()) continue;
    ctx.dispatch(RuleEditorAction::addChild(
        Json{{"id", newChildId(package)}, {"type", "APP_PACKAGE"}, {"value", package}}));
  }
}

// Nothing is dispatched until a node comes back, so leaving the picker keeps the former action and
// node.
Task<void> pickTargetNode(EditorCtx ctx) {
  const RuleEditorState s = ctx.state();
  if (s.allNodes->empty() || !ctx.navigator()) co_return;
  const RouteResult picker = ctx.navigator()->push(RuleNodePickerPage::make(*s.allNodes, s.targetNodeId));
  const std::optional<Json> node = co_await picker.wait();
  if (!node || !node->is_object() || !ctx.mounted()) co_return;
  ctx.dispatch(RuleEditorAction::selectAction("PROXY_NODE"));
  ctx.dispatch(RuleEditorAction::selectNode(*node));
}

}  // namespace

void chooseAction(const EditorCtx& ctx, const std::string& action) {
  if (action == "PROXY_NODE") {
    ctx.spawn(pickTargetNode(ctx), "rule_editor_pick_node");
    return;
  }
  ctx.dispatch(RuleEditorAction::selectAction(action));
}

void showChildEditor(const EditorCtx& ctx, const Json* existingChild) {
  ConditionSheetOptions options;
  if (existingChild) options.existingChild = *existingChild;
  const std::string editedId = existingChild ? core::field::text(*existingChild, "id") : std::string();
  // The sheet may save several conditions at once. When editing, the first replaces the edited one
  // under its old id and the rest are added: opening "c1" and saving three gives one update and
  // two additions. The mark is behind a shared pointer so that copies of the handler agree on it.
  auto first = std::make_shared<bool>(true);
  const bool editing = existingChild != nullptr;
  options.onSave = [ctx, editedId, first, editing](Json child) {
    if (editing && *first) {
      *first = false;
      child["id"] = editedId;
      ctx.dispatch(RuleEditorAction::updateChild(std::move(child)));
      return;
    }
    ctx.dispatch(RuleEditorAction::addChild(std::move(child)));
  };
  options.onPickApps = [ctx] { ctx.spawn(addPickedApps(ctx), "rule_editor_pick_apps"); };
  showConditionSheet(ctx.runtime(), std::move(options));
}

// The undo action carries no id, so it relies on the editor's state having kept what was removed.
// value serves only the message.
void deleteChildWithUndo(const EditorCtx& ctx, const std::string& id, const Json& value) {
  ctx.dispatch(RuleEditorAction::deleteChild(id));
  showUndoOverlay(ctx.runtime(), [ctx] { ctx.dispatch(RuleEditorAction::undoDeleteChild()); }, deletedMessage(value));
}

void confirmExit(const EditorCtx& ctx) {
  Runtime* rt = ctx.runtime();
  if (!ctx.mounted() || !rt) return;
  const shell::Look& look = shell::UiTheme::of(rt);
  // The buttons close the dialog through the navigator: it is the top entry.
  Element buttons = column(
      {shell::StaticWidget::gradientCupertinoButton("保存并返回", {.btnFontSize = 15,
                                                                   .height = 42,
                                                                   .onPressed =
                                                                       [ctx] {
                                                                         // The dialog must close before the save starts:
                                                                         // submitRule ends with a back of its own, meant for
                                                                         // the editor. If a check or the store refuses the
                                                                         // save, the user is left in the editor.
                                                                         shell::RouteNavigator::back(ctx.navigator());
                                                                         ctx.dispatch(RuleEditorAction::submitRule());
                                                                       }})
           .withKey("exit_save"),
       shell::StaticWidget::gradientCupertinoButton("放弃修改",
                                                    {.btnFontSize = 15,
                                                     .gradientStyle = look.outlineButton,
                                                     .height = 42,
                                                     .onPressed =
                                                         [ctx] {
                                                           // Two steps back: the first closes the dialog, the
                                                           // second leaves the editor.
                                                           shell::RouteNavigator::back(ctx.navigator());
                                                           shell::RouteNavigator::back(ctx.navigator());
                                                         }})
           .withKey("exit_discard")},
      {.cross = Align::stretch, .gap = 10});
  shell::NoticeDialogOptions options;
  options.dialogType = shell::DialogType::noHeader;
  options.body = column({text("有未保存的修改", {.size = 17, .weight = 600, .color = look.dialogTitle}),
                         text("当前修改尚未保存，确定要离开吗？", {.size = 13, .color = look.mutedGrey})},
                        {.gap = 8});
  options.btnOk = std::move(buttons);
  shell::NoticeDialog(*rt, std::move(options)).show();
}

void addEditorEffects(PageDef<RuleEditorState>& def) {
  // The coroutines take the context by value, because their frames outlive this call; a reference
  // could dangle after the first co_await.
  def.effect.on(RuleEditorAction::submitRule, [](EditorCtx ctx) { return submitRule(std::move(ctx)); })
      .on(RuleEditorAction::pickApps, [](EditorCtx ctx) { return pickApps(std::move(ctx)); })
      .then(lifecycle::willPop, [](const Action&, const EditorCtx& ctx) {
        if (auto s = ctx.current(); s && hasUnsavedChanges(*s)) confirmExit(ctx);
      });
}

}  // namespace zvk::screens::rules
