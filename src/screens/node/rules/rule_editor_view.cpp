// The rule editor's screen: the name, the reorderable conditions, the exit
// action (inline below 50 conditions, else a compact chooser by the save
// button) and the save bar.
#include "core/rules/rule_type.h"
#include "core/util/json_fields.h"
#include "core/util/text.h"
#include "screens/node/rules/rule_editor_page.h"
#include "screens/node/rules/rule_pieces.h"
#include "shell/routes/navigation.h"
#include "shell/theme.h"
#include "shell/widgets/screen_pieces.h"
#include "shell/widgets/static_widget.h"

namespace zvk::screens::rules {

using namespace ui;
namespace tone = shell::tone;
using shell::Look;

namespace {

// buildEditorView tests this limit twice, with < for the inline section and >= for the chooser, so
// one of the two is shown whatever the count: 49 conditions give the inline list, 50 the chooser.
// Change both tests together or the action can appear twice or not at all.
constexpr std::size_t kInlineActionLimit = 50;

// The strings are plain pointers without ownership, so entries must point at literals or other
// storage that lasts as long as the program. key is the value compared with selectedAction and
// passed to chooseAction; the rest is display only.
struct ActionOption {
  const char* key;
  const char* label;
  const char* description;
  const char* icon;
  const char* shortLabel;
  Color color;
};
// Table order is display order, in the inline section as in the chooser's menu. The keys also
// become part of the widget keys ("action_DIRECT", "action_desc_DIRECT"), so renaming one changes
// those too.
constexpr ActionOption kActionOptions[] = {
    {"DIRECT", "直连", "流量不经过代理，直接访问目标", "arrow_forward", "直连", tone::direct},
    {"REJECT", "拦截", "阻断匹配的连接请求", "block", "拦截", tone::reject},
    {"PROXY_DEFAULT", "走代理（主节点）", "通过当前连接的节点代理访问", "network", "主节点", tone::proxy},
    {"PROXY_NODE", "指定节点", "选择一个特定节点作为出口", "navigation", "指定节点", tone::node},
};

// The result points into the static table and stays valid. A key that is not in the table gives
// null, which the caller has to handle.
const ActionOption* optionOf(const std::string& action) {
  for (const auto& o : kActionOptions) {
    if (action == o.key) return &o;
  }
  return nullptr;
}

// An empty note adds no second text at all. The title is expanded, which pushes a note to the far
// end of the row.
Element sectionTitle(const Look& look, const std::string& title, const std::string& note = {}) {
  Elements parts{expanded(text(title, {.size = 16, .weight = 600, .color = look.bodyLarge}))};
  if (!note.empty()) parts.push_back(text(note, {.size = 12, .color = look.mutedGrey}));
  return padding({20, 16, 20, 8}, row(std::move(parts)));
}

// The generated name is shown as the field's hint and is not written to the controller, so an
// untouched field stays empty. The edit callback can ignore its text argument because the field is
// bound to ruleNameController; it dispatches just so that the view follows the edit.
Element nameSection(const Look& look, const RuleEditorState& s, const EditorCtx& ctx) {
  const std::string generated = generateRuleName(s.children, 25);
  return column({sectionTitle(look, "规则名称", "可选，留空自动生成"),
                 padding({16, 0, 16, 0},
                         container({.padding = Insets::symmetric(12, 2), .fill = look.card, .radius = Corners::all(shell::corner::panel)},
                                   textField(s.ruleNameController, {.hint = generated.empty() ? "输入规则名称" : generated,
                                                                    .frame = false},
                                             [ctx](const std::string&) { ctx.dispatch(RuleEditorAction::onUpdateUi()); })
                                       .withKey("rule_name")))},
                {.cross = Align::stretch});
}

// The handlers copy the id and the child, since they run long after this call has returned. A tap
// on the row edits the condition, while the delete button hands over the id and the value.
Element childRow(const Look& look, const EditorCtx& ctx, const Json& child, bool last) {
  const std::string id = core::field::text(child, "id");
  const std::string type = core::field::text(child, "type");
  const std::string value = core::field::text(child, "value");
  Element body =
      container({.height = 56, .padding = Insets::symmetric(12, 0), .align = Align::center},
                row({dragHandleFeedback(ruleTypeBadge(type)),
                     expanded(column({text(value, {.size = 14, .color = look.bodyLarge, .maxLines = 1, .ellipsis = true}),
                                      text(core::RuleType::display(type), {.size = 11, .color = look.mutedGrey})},
                                     {.cross = Align::start, .gap = 2})),
                     iconButton("delete", [ctx, id, child] { deleteChildWithUndo(ctx, id, core::field::member(child, "value")); },
                                18, look.mutedGrey, "删除")
                         .withKey("child_delete_" + id)},
                    {.gap = 10}))
          .onTap([ctx, child] { showChildEditor(ctx, &child); });
  // The divider belongs to the cell above it, so the last row goes without one. The cell's key is
  // the condition's id and not its position, so it stays with the condition when rows are
  // reordered.
  Elements cell{std::move(body)};
  if (!last) cell.push_back(divider(look.divider, 0.6, Insets{48, 0, 0, 0}));
  return column(std::move(cell), {.cross = Align::stretch}).withKey(id);
}

// The add button closes the card in both cases, below the empty hint or below the list.
Element childrenSection(const Look& look, const RuleEditorState& s, const EditorCtx& ctx) {
  const std::size_t n = s.children.size();
  Elements inside;
  if (n == 0) {
    inside.push_back(padding({0, 24, 0, 16}, center(text("暂无匹配规则，请点击下方按钮添加", {.size = 13, .color = look.mutedGrey}))));
  } else {
    Elements rows;
    for (std::size_t i = 0; i < n; ++i) rows.push_back(childRow(look, ctx, s.children[i], i + 1 == n));
    // Both indices go on just as reorderable reports them. Nothing is corrected here for the row
    // that leaves its old place, so the handler of reorderChild has to read them in the same
    // sense.
    inside.push_back(reorderable(std::move(rows), [ctx](int from, int to) {
                       ctx.dispatch(RuleEditorAction::reorderChild(Json{{"oldIndex", from}, {"newIndex", to}}));
                     }).withKey("children_list"));
  }
  // A null child asks showChildEditor for a new condition; the tap in childRow passes an existing
  // one to the same function.
  inside.push_back(padding({12, 8, 12, 12},
                           button(row({icon("add", 16, tone::proxy),
                                       text("添加匹配规则", {.size = 14, .weight = 600, .color = tone::proxy})},
                                      {.main = Align::center, .gap = 4}),
                                  [ctx] { showChildEditor(ctx, nullptr); },
                                  {.variant = ButtonStyle::Variant::outlined, .fill = withOpacity(tone::proxy, 0.06),
                                   .border = Border{tone::proxy, 1}, .radius = 10, .height = 42})
                               .withKey("child_add")));
  // With three conditions the title reads "匹配规则 (3)". With none, the count is dropped, and the
  // empty note makes sectionTitle leave out the sorting hint as well.
  return column({sectionTitle(look, n == 0 ? "匹配规则" : "匹配规则 (" + std::to_string(n) + ")",
                              n == 0 ? "" : "点击编辑，拖动排序"),
                 shell::card(look, column(std::move(inside), {.cross = Align::stretch}), {.padding = Insets::all(0)})},
                {.cross = Align::stretch});
}

Element actionItem(const Look& look, const RuleEditorState& s, const EditorCtx& ctx, const ActionOption& o) {
  const bool selected = s.selectedAction == o.key;
  // The key is wrapped in a std::string because == between two char pointers would compare
  // addresses, not characters.
  const bool node = std::string(o.key) == "PROXY_NODE";
  Element tile = container({.width = 36, .height = 36, .fill = withOpacity(o.color, 0.12), .radius = Corners::all(shell::corner::tile),
                            .align = Align::center},
                           icon(o.icon, 18, o.color));
  // The flag replaces the plain icon just for a selected node action with a positive node id and
  // an image address. If getNodeFlagIcon yields nothing, the tile built above stays.
  if (node && selected && s.targetNodeId > 0 && !s.targetNodeImageUrl.empty()) {
    const Json flagNode{{"image_url", s.targetNodeImageUrl}};
    if (auto flag = shell::StaticWidget::getNodeFlagIcon(&flagNode, 24)) {
      tile = container({.width = 36, .height = 36, .align = Align::center}, *flag);
    }
  }
  // A chosen node shows its name in place of the description, plus an arrow at the end. With
  // targetNodeId 0 the tile keeps the general description, even when it is selected.
  const bool named = node && selected && s.targetNodeId > 0;
  Elements parts{tile, expanded(column({text(o.label, {.size = 15, .weight = 600, .color = selected ? o.color : look.bodyLarge}),
                                        text(named ? s.targetNodeName : o.description,
                                             {.size = 12, .color = look.mutedGrey, .maxLines = 1, .ellipsis = true})
                                            .withKey(std::string("action_desc_") + o.key)},
                                       {.cross = Align::start, .gap = 2}))};
  if (named) parts.push_back(icon("forward", 16, o.color));
  Element body = container({.padding = Insets::symmetric(14, 12)}, row(std::move(parts), {.gap = 12}));
  // The mark is stacked over the finished body, so selecting an action does not shift the row's
  // contents.
  if (selected) {
    body = stack({std::move(body), positioned({.left = 0, .top = 0}, chosenMark())},
                 Align::stretch);
  }
  return std::move(body).onTap([ctx, key = std::string(o.key)] { chooseAction(ctx, key); }).withKey(std::string("action_") + o.key);
}

Element actionSection(const Look& look, const RuleEditorState& s, const EditorCtx& ctx) {
  Elements items;
  for (const auto& o : kActionOptions) {
    // The divider goes in before every item but the first, so four actions get three lines. Its
    // inset of 62 is the item's 14 padding, the 36 tile and the 12 gap, which starts the line
    // where the text starts; change it along with those.
    if (!items.empty()) items.push_back(divider(look.divider, 0.6, Insets{62, 0, 0, 0}));
    items.push_back(actionItem(look, s, ctx, o));
  }
  return column({sectionTitle(look, "统一出口"),
                 shell::card(look, column(std::move(items), {.cross = Align::stretch}), {.padding = Insets::all(0)})},
                {.cross = Align::stretch});
}

// An action that is not in the table falls back to the neutral colour and the label "直连". For
// PROXY_NODE the label is replaced by the node's name, as the button has little room beside the
// save button.
Element actionChooser(const Look& look, const RuleEditorState& s, const EditorCtx& ctx) {
  const ActionOption* o = optionOf(s.selectedAction);
  const Color color = o ? o->color : tone::other;
  std::string label = o ? o->shortLabel : "直连";
  if (s.selectedAction == "PROXY_NODE") {
    // A name of five UTF-16 units is shown whole. One of six keeps its first four and gets an
    // ellipsis, so the label does not grow past five units.
    label = core::text::utf16Length(s.targetNodeName) > 5 ? std::string(core::text::utf16Prefix(s.targetNodeName, 4)) + "…"
                                                           : s.targetNodeName;
  }
  // The selected key is copied into the closure, so opening the menu later does not reach back
  // into the state reference s.
  auto open = [ctx, selected = s.selectedAction] {
    std::vector<MenuItem> items;
    for (const auto& opt : kActionOptions) {
      const bool on = selected == opt.key;
      items.push_back({.value = opt.key, .label = opt.shortLabel, .icon = opt.icon,
                       .color = on ? std::optional<Color>(opt.color) : std::nullopt, .checked = on});
    }
    // The anchor must equal the key set on the button at the end of this function; the menu is
    // placed by it.
    const RouteResult chosen = ctx.navigator()->showMenu(std::move(items), {.anchorKey = "action_chooser", .placement = "above"});
    // The lambda captures nothing and takes its values as parameters on purpose. Parameters are
    // copied into the coroutine's frame, whereas captures would live in the temporary lambda,
    // which is gone once this statement ends while the coroutine still waits.
    ctx.spawn([](RouteResult r, EditorCtx ctx) -> Task<void> {
      const std::optional<Json> picked = co_await r.wait();
      // A menu closed without a choice yields no value, and the page may have gone while it was
      // open. A real choice takes the same chooseAction path as a tap in the inline list.
      if (picked && picked->is_string() && ctx.mounted()) chooseAction(ctx, picked->get<std::string>());
    }(chosen, ctx), "rule_editor_action_menu");
  };
  return button(row({text("出口: ", {.size = 13, .color = look.mutedGrey}),
                     text(label, {.size = 13, .weight = 600, .color = color}).withKey("action_chooser_label"),
                     icon("unfold", 14, color)},
                    {.gap = 2, .shrinkWrap = true}),
                open,
                {.variant = ButtonStyle::Variant::outlined, .fill = withOpacity(color, 0.1), .border = Border{color, 1},
                 .radius = 10, .height = 46, .padding = Insets::symmetric(10, 0)})
      .withKey("action_chooser");
}

}  // namespace

Element buildEditorView(const RuleEditorState& s, const EditorCtx& ctx) {
  const Look& look = shell::UiTheme::of(ctx.runtime());
  const std::size_t n = s.children.size();
  Elements body{nameSection(look, s, ctx), childrenSection(look, s, ctx)};
  if (n < kInlineActionLimit) body.push_back(actionSection(look, s, ctx));
  body.push_back(gap(24));
  // The count is shown just when a new rule already has conditions: three give "保存规则 (3 条匹配)".
  // Editing an existing rule keeps the plain label.
  const std::string saveLabel =
      s.isEditing || n == 0 ? "保存规则" : "保存规则 (" + std::to_string(n) + " 条匹配)";
  Elements saveRow;
  if (n >= kInlineActionLimit) saveRow.push_back(actionChooser(look, s, ctx));
  // The button dispatches submitRule whatever the number of conditions, so checks on the rule
  // belong to that action's handler and not to the view.
  saveRow.push_back(expanded(shell::StaticWidget::gradientCupertinoButton(
                                 saveLabel, {.btnFontSize = 15, .height = 46,
                                             .onPressed = [ctx] { ctx.dispatch(RuleEditorAction::submitRule()); }})
                                 .withKey("rule_save")));
  Element saveBar = container({.padding = Insets{16, 10, 16, 16}, .fill = look.card}, row(std::move(saveRow), {.gap = 10}));
  // The back button goes through the pop guard, as the system's back does.
  Element bar = shell::appBar(look, {.title = s.isEditing ? "编辑规则" : "添加规则",
                                     .onBack = [ctx] {
                                       if (auto* nav = ctx.navigator()) nav->maybePop();
                                     }});
  // The save bar sits outside the scroll area, so it stays in view however long the list of
  // conditions gets.
  return shell::pageScaffold(
      look, std::move(bar),
      column({expanded(scroll(column(std::move(body), {.cross = Align::stretch}))), std::move(saveBar)}, {.cross = Align::stretch}),
      "rule_editor");
}

}  // namespace zvk::screens::rules
