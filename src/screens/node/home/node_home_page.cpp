#include "screens/node/home/node_home_page.h"

#include "appdata/app_data.h"
#include "proxy/connection_state_machine.h"
#include "proxy/proxy_service.h"
#include "screens/node/settings/proxy_mode.h"
#include "shell/global.h"
#include "shell/home/scaffold_actions.h"
#include "shell/node_labels.h"
#include "shell/shell_services.h"
#include "shell/theme.h"
#include "shell/tools.h"
#include "shell/widgets/home_empty_notice.h"
#include "shell/widgets/static_widget.h"
#include "shell/routes/navigation.h"

namespace zvk::screens {

using namespace ui;
using shell::Look;
using State = proxy::ProxyConnectionState;
using Machine = proxy::ConnectionStateMachine;
using Ctx = Context<NodeHomeState>;

namespace {

bool isWholeId(const Json& node) { return shell::nodeIdOf(node) > 0; }

std::string textOf(const Json& map, const char* key, const std::string& def = {}) {
  if (!map.is_object()) return def;
  auto it = map.find(key);
  return it != map.end() && it->is_string() ? it->get<std::string>() : def;
}

Json selectedNode() {
  const Json& node = appdata::AppData::selectedNode();
  return node.is_object() ? node : Json::object();
}

Element stateCard(const Look& look, bool dark) {
  const State s = Machine::displayState();
  std::string word = "未连接";
  Color tone = look.mutedGrey;
  if (s == State::connected || s == State::backgroundReload) word = "已连接", tone = look.successGreen;
  if (s == State::connecting || s == State::reconnecting) word = "连接中…", tone = look.brandAccent;
  if (s == State::disconnecting) word = "正在断开…", tone = look.brandAccent;
  const Json node = selectedNode();
  const std::string name = textOf(node, "name", "未选择节点");
  Elements head;
  if (auto flag = shell::StaticWidget::getNodeFlagIcon(&node, 28)) head.push_back(*flag), head.push_back(gap(12));
  head.push_back(expanded(column({text("当前节点", {.size = 12, .color = look.titleMedium}), gap(4),
                                  text(name, {.size = 17, .weight = 600, .color = look.displayLarge, .maxLines = 1,
                                              .ellipsis = true})},
                                 {.cross = Align::start})));
  head.push_back(container({.padding = Insets::symmetric(10, 4), .fill = withOpacity(tone, dark ? 0.2 : 0.12),
                            .radius = Corners::all(12)},
                           row({container({.width = 7, .height = 7, .fill = tone, .circle = true}), gap(6),
                                text(word, {.size = 12, .weight = 600, .color = tone})},
                               {.shrinkWrap = true}))
                     .withKey("connection_state"));
  return container({.padding = Insets::all(16), .margin = Insets{16, 16, 16, 8}, .fill = look.card,
                    .radius = Corners::all(14), .shadow = look.cardShadow},
                   row(std::move(head)));
}

Element modeChips(const Look& look, const Ctx& ctx) {
  Elements chips;
  const int current = appdata::AppData::selectedProxyMode();
  for (int mode : {1, 2, 3}) {
    if (!chips.empty()) chips.push_back(gap(8));
    chips.push_back(chip(shell::ProxyMode::parseName(mode),
                         [ctx, mode] {
                           ctx.spawn([](int m) -> Task<void> { co_await handleSettingsSetProxyMode(m); }(mode));
                         },
                         {.color = look.brandAccent,
                          .selected = mode == current,
                          .idleFill = look.chipIdleFill,
                          .idleBorder = look.chipIdleBorder,
                          .idleText = look.chipIdleText})
                        .withKey("mode_" + std::to_string(mode)));
  }
  return padding({16, 0, 16, 8}, row({text("代理模式", {.size = 13, .color = look.titleMedium}), gap(12),
                                      row(std::move(chips), {.shrinkWrap = true})}));
}

Element nodeRow(const Json& node, const Json& selected, const Look& look, const Ctx& ctx, bool last, bool first) {
  const bool isSelected = isWholeId(node) && shell::nodeIdOf(node) == shell::nodeIdOf(selected);
  Elements cells;
  if (auto flag = shell::StaticWidget::getNodeFlagIcon(&node, 22)) cells.push_back(*flag), cells.push_back(gap(12));
  cells.push_back(expanded(text(textOf(node, "name", "未命名节点"),
                                {.size = 15, .weight = isSelected ? 600 : 400,
                                 .color = isSelected ? look.accentText : look.bodyLarge, .maxLines = 1, .ellipsis = true})));
  const std::string status = textOf(node, "connect_status");
  if (!status.empty() && status != "NORMAL") cells.push_back(shell::StaticWidget::autoColorTextTag("不可用"));
  if (isSelected) cells.push_back(gap(8)), cells.push_back(icon("check", 18, look.accentText));
  Corners radius;
  if (first) radius.topLeft = radius.topRight = 12;
  if (last) radius.bottomLeft = radius.bottomRight = 12;
  const std::string key = isWholeId(node) ? "node_" + std::to_string(shell::nodeIdOf(node)) : "node_bad";
  return container({.height = 54, .padding = Insets::symmetric(16, 0), .fill = look.card, .radius = radius,
                    .align = Align::center},
                   row(std::move(cells)))
      .onTap([ctx, node] { NodeHomePage::onItemPress(ctx, node); })
      .withKey(key);
}

Element groups(const Look& look, const Ctx& ctx) {
  Elements rows;
  const Json selected = selectedNode();
  const Json& all = shell::Global::nodeGroupList;
  if (all.is_array()) {
    for (const auto& group : all) {
      if (!group.is_object()) continue;
      const Json nodes = group.value("node_list", Json::array());
      if (!nodes.is_array()) continue;
      rows.push_back(padding({20, 14, 16, 8}, text(textOf(group, "name", "节点分组"),
                                                  {.size = 13, .weight = 600, .color = look.titleMedium})));
      Elements items;
      for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (!nodes[i].is_object()) continue;
        if (!items.empty()) items.push_back(divider(look.divider, 0.6, Insets{52, 0, 0, 0}));
        items.push_back(nodeRow(nodes[i], selected, look, ctx, i + 1 == nodes.size(), items.empty()));
      }
      rows.push_back(padding({16, 0, 16, 0}, column(std::move(items), {.cross = Align::stretch})));
    }
  }
  if (rows.empty()) {
    auto login = [ctx] { shell::RouteNavigator::jump(ctx.navigator(), "/user/account/switch"); };
    return shell::HomeEmptyNotice::page(ctx.runtime(), api::HomeSection::nodes, login);
  }
  rows.push_back(gap(24));
  return list(std::move(rows), {.scrollbar = true});
}

}  // namespace

void NodeHomePage::onItemPress(const Ctx& ctx, const Json& node) {
  const State s = Machine::current();
  if (Machine::isTransitioning() && s != State::backgroundReload) return;
  // A node the client cannot address is refused; the selection stays as it was.
  if (!isWholeId(node)) {
    shell::Tools::showToast("节点数据异常，请刷新后重试");
    return;
  }
  const bool running = s == State::connected || s == State::backgroundReload;
  const std::string status = textOf(node, "connect_status");
  const bool hasStatus = node.contains("connect_status") && !node["connect_status"].is_null();
  if (running && hasStatus && status != "NORMAL") {
    const auto reason = shell::NodeConnectStatus::parseReason(status);
    ctx.broadcast(shell::ScaffoldActionCreator::onNodeConnectStatusInvalidAction(
        Json{{"title", "切换节点不成功"}, {"body", reason ? Json(*reason) : Json()}, {"node", node}}));
    return;
  }
  appdata::AppData::selectNode(node);
  ctx.spawn(saveLocalDataLater());
  ctx.dispatch(Action(shell::NodeAction::updateMainUI));
  if (running) ctx.broadcast(shell::ScaffoldActionCreator::onSwitchProxyNodeAction(node));
}


std::shared_ptr<const PageDef<NodeHomeState>> NodeHomePage::def() {
  static const auto d = [] {
    auto def = std::make_shared<PageDef<NodeHomeState>>();
    def->initState = [](const Json&) { return NodeHomeState{}; };
    def->reducer
        .on(shell::NodeAction::updateMainUI,
            [](NodeHomeState s, const Action&) {
              s.repaint++;
              s.reloading = false;
              return s;
            })
        .on(shell::NodeAction::reloadNodeData, [](NodeHomeState s, const Action&) {
          s.reloading = false;
          s.repaint++;
          return s;
        });
    // Repaints the empty notice as the load status changes.
    def->hold([](const Ctx& ctx) { return std::make_shared<shell::HomeEmptyNotice::Watch>(ctx.runtime()); });
    def->effect.then(shell::NodeAction::reloadNodeData, [](const Action& a, const Ctx& ctx) {
      const bool fetch = !a.payload.is_object() || a.payload.value("needFetchData", Json(true)) != false;
      if (fetch) shell::ShellServices::startUpdateGlobalData(ctx.runtime(), false);
    });
    def->view = [](const NodeHomeState&, const Ctx& ctx, ViewService<NodeHomeState>&) {
      const Look& look = shell::UiTheme::of(ctx.runtime());
      return container({.fill = look.scaffoldBackground},
                       expanded(column({stateCard(look, look.dark), modeChips(look, ctx), expanded(groups(look, ctx))},
                                       {.cross = Align::stretch})))
          .withKey("node_home");
    };
    return def;
  }();
  return d;
}

PagePtr NodeHomePage::make(const Json& params) { return pageFactory<NodeHomeState>(def())(params); }

}  // namespace zvk::screens
