// The rules page: the app bar with guide, export and import, the banner while
// custom rules are off, the test card and the reorderable rule list.
#include "core/rules/rule_storage.h"
#include "core/rules/rule_type.h"
#include "core/util/json_fields.h"
#include "screens/node/rules/rule_pieces.h"
#include "screens/node/rules/rules_data.h"
#include "screens/node/rules/rules_page.h"
#include "shell/routes/navigation.h"
#include "shell/widgets/screen_pieces.h"
#include "shell/widgets/static_widget.h"
#include "ui/element/list_reorder.h"

namespace zvk::screens::rules {

using namespace ui;
namespace tone = shell::tone;
using shell::Look;

namespace {

struct ActionLook {
  Color color;
  std::string icon;
};

ActionLook actionLook(const std::string& action) {
  if (action == "DIRECT") return {tone::direct, "swap"};
  if (action == "REJECT") return {tone::reject, "block"};
  if (action == "PROXY_DEFAULT") return {tone::proxy, "key"};
  if (action == "PROXY_NODE") return {tone::node, "route"};
  return {tone::other, ""};
}

// The first node with that id in the groups' "items", or "node_list" without them.
std::optional<Json> findNodeById(const Json& groups, std::int64_t id) {
  if (id < 1 || !groups.is_array()) return std::nullopt;
  for (const auto& group : groups) {
    if (!group.is_object()) continue;
    const Json& items = group.contains("items") ? group["items"] : core::field::member(group, "node_list");
    if (!items.is_array()) continue;
    for (const auto& node : items) {
      if (core::field::integer(node, "node_id") == id) return node;
    }
  }
  return std::nullopt;
}

Element labelWithNode(const std::string& lead, const std::optional<Json>& flagNode, const std::string& name,
                      Color color) {
  Elements parts{text(lead, {.size = 12, .color = color})};
  if (flagNode && !core::field::text(*flagNode, "image_url").empty()) {
    if (auto flag = shell::StaticWidget::getNodeFlagIcon(&*flagNode, 14)) parts.push_back(*flag), parts.push_back(gap(3));
  }
  parts.push_back(expanded(text(name + "）", {.size = 12, .color = color, .maxLines = 1, .ellipsis = true})));
  return row(std::move(parts), {.shrinkWrap = false});
}

Element actionLabel(const RulesState& s, const Json& rule) {
  const std::string action = core::field::text(rule, "action");
  const ActionLook al = actionLook(action);
  Element label = text(action, {.size = 12, .color = al.color, .maxLines = 1, .ellipsis = true});
  if (action == "DIRECT") label = text("直连", {.size = 12, .color = al.color});
  if (action == "REJECT") label = text("拦截", {.size = 12, .color = al.color});
  if (action == "PROXY_DEFAULT") {
    const Json main = s.selectedNode.is_object() ? s.selectedNode : Json::object();
    const std::string name = core::field::text(main, "name");
    label = name.empty() ? text("主节点", {.size = 12, .color = al.color})
                         : labelWithNode("主节点（", main, name, al.color);
  }
  if (action == "PROXY_NODE") {
    const auto found = findNodeById(*s.nodeGroups, core::field::integer(rule, "target_node_id"));
    std::string name = core::field::text(rule, "target_node_name");
    if (name.empty() && found) name = core::field::text(*found, "name");
    label = name.empty() ? text("指定节点", {.size = 12, .color = al.color})
                         : labelWithNode("指定节点（", found, name, al.color);
  }
  Elements parts;
  if (!al.icon.empty()) parts.push_back(icon(al.icon, 13, al.color));
  parts.push_back(expanded(std::move(label)));
  return row(std::move(parts), {.gap = 4});
}

Element pillTag(const std::string& label, Color color) {
  return container({.padding = Insets::symmetric(6, 1), .fill = withOpacity(color, 0.12), .radius = Corners::all(shell::corner::badge)},
                   text(label, {.size = 10, .color = color}));
}

// The card the rows and the buttons stand on, one piece a row, so that the
// windowed list can build each on its own: the first rounded at the top, the
// buttons' at the bottom.
Element cardPiece(const Look& look, Element child, bool top, bool bottom) {
  const shell::CardOptions card;
  return container({.margin = Insets{card.margin.left, 0, card.margin.right, bottom ? card.margin.bottom : 0},
                    .fill = look.card,
                    .radius = Corners{top ? card.radius : 0, top ? card.radius : 0, bottom ? card.radius : 0,
                                      bottom ? card.radius : 0}},
                   std::move(child));
}

Element ruleRow(const RulesState& s, const Look& look, const RulesCtx& ctx, const Json& rule, bool first, bool last) {
  const std::string id = core::field::text(rule, "id");
  const Json& children = core::field::member(rule, "children");
  const bool isSet = core::field::text(rule, "type") == core::kRuleSetType;
  const std::size_t childCount = children.is_array() ? children.size() : 0;
  const bool folder = isSet && childCount > 1;
  const bool enabled = core::field::isTrue(rule, "enabled");
  std::string type = core::field::text(rule, "type");
  std::string title = core::field::text(rule, "value");
  if (isSet && childCount == 1) {
    type = core::field::text(children[0], "type");
    if (title.empty()) title = core::field::text(children[0], "value");
  }
  Element badge = folder ? container({.width = 22, .height = 22, .fill = withOpacity(tone::violet, 0.1),
                                      .radius = Corners::all(shell::corner::typeBadge), .align = Align::center},
                                     icon("folder", 14, tone::violet))
                         : ruleTypeBadge(type);
  Elements titleLine{expanded(text(title, {.size = 14, .weight = 500, .color = enabled ? look.bodyLarge : look.mutedGrey,
                                           .maxLines = 1, .ellipsis = true})),
                     folder ? pillTag(std::to_string(childCount) + " 条", tone::violet)
                            : pillTag(core::RuleType::display(type), ruleTypeColor(type))};
  Elements lines{row(std::move(titleLine), {.gap = 6}), actionLabel(s, rule)};
  if (!folder && core::RuleStorage::isProxyNodeTargetInvalid(rule)) {
    lines.push_back(text("目标节点已失效（已降级主节点）", {.size = 11, .color = tone::reject}).withKey("invalid_" + id));
  }
  Element body =
      container({.padding = Insets::symmetric(12, 10), .align = Align::center},
                row({dragHandleFeedback(std::move(badge)),
                     expanded(column(std::move(lines), {.cross = Align::stretch, .gap = 4})),
                     switchControl(enabled, [ctx, id](bool) { ctx.dispatch(RulesAction::toggleRule(id)); },
                                   tone::proxy)
                         .withKey("toggle_" + id),
                     iconButton("close", [ctx, id] { ctx.dispatch(RulesAction::deleteRule(id)); }, 16,
                                look.mutedGrey, folder ? "删除规则集" : "删除规则")
                         .withKey("delete_" + id)},
                    {.gap = 10}))
          .onTap([ctx, rule] { ctx.dispatch(RulesAction::tapEditRule(rule)); });
  Elements cell{std::move(body)};
  if (!last) cell.push_back(divider(look.divider, 0.6, Insets{48, 0, 0, 0}));
  return cardPiece(look, column(std::move(cell), {.cross = Align::stretch}), first, false).withKey(id);
}

// A row's height before the page measured it: two lines. The warning under a
// vanished target node is rare and left to the page's measure, so that the
// estimate needs no look-up in the node groups for every rule.
constexpr double kRuleRowExtent = 62;

Element addRuleButtons(const Look& look, const RulesCtx& ctx) {
  Element textButton = button(row({icon("note_edit", 16, look.mutedGrey), text("文本", {.size = 14, .color = look.mutedGrey})},
                                  {.gap = 4, .shrinkWrap = true}),
                              [ctx] { ctx.dispatch(RulesAction::tapTextEditor()); },
                              {.variant = ButtonStyle::Variant::outlined, .border = Border{look.divider, 1}, .radius = 10,
                               .height = 42, .padding = Insets::symmetric(14, 0)})
                           .withKey("rules_text_editor");
  Element add = button(row({icon("add", 16, tone::proxy), text("添加规则", {.size = 14, .weight = 600, .color = tone::proxy})},
                           {.main = Align::center, .gap = 4}),
                       [ctx] { ctx.dispatch(RulesAction::tapAddRule()); },
                       {.variant = ButtonStyle::Variant::outlined, .fill = withOpacity(tone::proxy, 0.06),
                        .border = Border{tone::proxy, 1}, .radius = 10, .height = 42})
                    .withKey("rules_add");
  return padding({12, 12, 12, 12}, row({std::move(textButton), expanded(std::move(add))}, {.gap = 10}));
}

Element emptyRulesCard(const Look& look, const RulesCtx& ctx) {
  return column({shell::sectionHeader(look, "规则列表"),
                 shell::card(look, column({padding({0, 16, 0, 8}, icon("rule", 36, look.mutedGrey)),
                                           text("暂无自定义规则", {.size = 15, .color = look.bodyLarge}),
                                           text("点击下方按钮添加规则", {.size = 12, .color = look.mutedGrey}),
                                           addRuleButtons(look, ctx)},
                                          {.cross = Align::stretch, .gap = 4}),
                             {.padding = Insets::all(0)})},
                {.cross = Align::stretch});
}

Element rulesHeading(const Look& look, std::size_t count) {
  return padding({20, 14, 16, 8}, row({expanded(text("规则列表 (" + std::to_string(count) + ")",
                                                     {.size = 13, .weight = 600, .color = look.titleMedium})),
                                       text("点击编辑，拖动排序", {.size = 11, .color = look.mutedGrey})}));
}

Element masterSwitchOffBanner(const Look&) {
  return container({.padding = Insets::all(12), .margin = Insets{16, 12, 16, 0}, .fill = withOpacity(tone::proxy, 0.12),
                    .border = Border{withOpacity(tone::proxy, 0.4), 1}, .radius = Corners::all(shell::corner::panel)},
                   row({icon("info", 16, tone::proxy),
                        expanded(text("自定义规则总开关已关闭，当前所有规则不生效", {.size = 13, .color = tone::proxy}))},
                       {.gap = 8}))
      .withKey("rules_off_banner");
}

}  // namespace

Element buildRulesView(const RulesState& s, const RulesCtx& ctx) {
  const Look& look = shell::UiTheme::of(ctx.runtime());
  std::vector<shell::AppBarAction> actions{
      {"help", "自定义规则教程", [ctx] { ctx.dispatch(RulesAction::tapGuide()); }, "rules_guide"}};
  if (!s.list().empty()) {
    actions.push_back({"upload", "导出规则到本地", [ctx] { ctx.dispatch(RulesAction::tapExportRules()); }, "rules_export"});
  }
  actions.push_back({"cloud_download", "导入规则", [ctx] { ctx.dispatch(RulesAction::tapImportPreset()); }, "rules_import"});
  Element bar = shell::appBar(look, {.title = "自定义规则",
                                     .onBack = [ctx] { shell::RouteNavigator::back(ctx.navigator()); },
                                     .actions = std::move(actions)});
  if (s.isLoading) return shell::pageScaffold(look, std::move(bar), shell::StaticWidget::centerLoadingWidget(), "node_rules");
  // The page is one windowed list, the rules its items: an import may leave
  // 5,000 of them, and every switch or scroll draws the page again. Each piece
  // above and below the rules comes with its height as near as it can be told.
  std::vector<std::pair<Element, double>> lead, tail;
  if (!s.customRulesEnabled) lead.emplace_back(masterSwitchOffBanner(look), 54);
  lead.emplace_back(buildTestSection(s, ctx, look), s.testResult.is_object() ? 320 : 240);
  const Json& rules = s.list();
  const std::size_t count = rules.size();
  if (count == 0) {
    lead.emplace_back(emptyRulesCard(look, ctx), 250);
  } else {
    lead.emplace_back(rulesHeading(look, count), 40);
    tail.emplace_back(cardPiece(look, addRuleButtons(look, ctx), false, true), 78);
  }
  tail.emplace_back(gap(24), 24);
  const std::size_t firstRule = lead.size();
  // Both functions run only while the list is built, so they may hold references.
  const auto piece = [&](std::size_t i) -> const std::pair<Element, double>* {
    if (i < firstRule) return &lead[i];
    if (i >= firstRule + count) return &tail[i - firstRule - count];
    return nullptr;
  };
  Element list = lazyList(
      firstRule + count + tail.size(),
      [&](std::size_t i) -> Element {
        if (const auto* p = piece(i)) return p->first;
        const std::size_t k = i - firstRule;
        return ruleRow(s, look, ctx, rules[k], k == 0, k + 1 == count);
      },
      {.controller = s.scroll, .extentOf = [&](std::size_t i) {
         const auto* p = piece(i);
         return p ? p->second : kRuleRowExtent;
       }});
  // The toolkit reports the row's final index, which the effect takes as it is.
  Element rows = reorderItems(std::move(list), firstRule, count, [ctx](int from, int to) {
                   ctx.dispatch(RulesAction::reorderRules(Json{{"oldIndex", from}, {"newIndex", to}}));
                 }).withKey("rules_list");
  return shell::pageScaffold(look, std::move(bar), std::move(rows), "node_rules");
}

}  // namespace zvk::screens::rules
