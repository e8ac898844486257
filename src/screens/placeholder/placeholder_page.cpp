#include "screens/placeholder/placeholder_page.h"

#include <map>

#include "shell/routes/navigation.h"
#include "shell/theme.h"
#include "shell/widgets/screen_pieces.h"
#include "shell/widgets/static_widget.h"
#include "ui/element/widgets.h"

namespace zvk::screens {

using namespace ui;
using shell::Look;

// The match is on the exact path: "/user/bill" gives "我的账单", while "/user/bill/" is not in the
// table.
std::string PlaceholderPage::title(const std::string& path) {
  // Built on the first call and kept for the life of the program; later calls only look up.
  static const std::map<std::string, std::string> titles{
      {"/node/home", "节点"},
      {"/node/diagnostics", "连接诊断"},
      {"/node/settings", "设置"},
      {"/node/settings/subscribe", "订阅"},
      {"/node/log", "运行日志"},
      {"/node/rules", "自定义规则"},
      {"/node/rules/editor", "编辑规则"},
      {"/user/home", "我的"},
      {"/user/message", "消息中心"},
      {"/user/bill", "我的账单"},
      {"/user/account/bind", "绑定账号"},
      {"/user/account/switch", "切换账号"},
      {"/user/account/change-password", "修改密码"},
      {"/user/account/forget-password", "找回密码"},
      {"/user/invite", "邀请好友"},
      {"/user/feedback", "意见反馈"},
      {"/user/flow-records", "流量记录"},
      {"/user/device-management", "设备管理"},
      {"/product/home", "套餐"},
      {"/product/paying", "支付"},
      {"/product/compare", "会员权益对比"},
      {"/misc/faq", "常见问题"},
      {"/misc/webview", "网页"},
  };
  auto it = titles.find(path);
  // An unlisted path is shown as it is, so the page still has a title.
  return it != titles.end() ? it->second : path;
}

PagePtr PlaceholderPage::make(const shell::RouteInfo& route, const Json&) {
  const std::string name = title(route.path);
  // The name is captured by value because the builder runs after make has returned and route may
  // be gone by then.
  return BuilderPage::make([name](const BuilderContext& ctx) {
    const auto& look = shell::UiTheme::of(ctx.runtime());
    auto bar = shell::appBar(look, {.title = name, .onBack = [ctx] { shell::RouteNavigator::back(ctx.navigator()); }});
    auto body = center(column({container({.width = 84, .height = 84, .fill = withOpacity(look.brandAccent, 0.12),
                                          .circle = true, .align = Align::center},
                                         icon("settings", 38, look.brandAccent)),
                               gap(18), text(name, {.size = 18, .weight = 600, .color = look.displayMedium}), gap(8),
                               text("该功能即将上线，敬请期待", {.size = 13, .color = look.titleMedium})},
                              {.main = Align::center, .cross = Align::center, .shrinkWrap = true}));
    return shell::pageScaffold(look, std::move(bar), std::move(body), "placeholder");
  });
}

}  // namespace zvk::screens
