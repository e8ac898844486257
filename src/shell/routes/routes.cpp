#include "shell/routes/routes.h"

#include <map>
#include <stdexcept>

#include "core/log/logger.h"
#include "shell/routes/navigation.h"
#include "shell/theme.h"
#include "ui/element/widgets.h"
#include "ui/nav/builder_page.h"

namespace zvk::shell {

namespace {

std::map<std::string, Routes::Factory>& pages() {
  static std::map<std::string, Routes::Factory> table;
  return table;
}

}  // namespace

const std::vector<RouteInfo>& Routes::table() {
  static const std::vector<RouteInfo> t{
      {"/", "HomeSplashPage"},
      {"/home/guide", "HomeGuidePage"},
      {"/home/scaffold", "HomeScaffoldPage"},
      {"/node/home", "NodeHomePage"},
      {"/node/diagnostics", "ClientDiagnosticsPage"},
      {"/node/settings", "NodeSettingsPage"},
      {"/node/settings/subscribe", "SubscribePage"},
      {"/node/log", "NodeLogPage"},
      {"/node/rules", "NodeRulesPage"},
      {"/node/rules/editor", "NodeRulesEditorPage"},
      {"/user/home", "UserHomePage", false, true},
      {"/user/message", "UserMessagePage"},
      {"/user/bill", "UserBillListPage"},
      {"/user/account/bind", "UserAccountBindPage"},
      {"/user/account/switch", "UserAccountSwitchPage"},
      {"/user/account/change-password", "UserAccountChangePasswordPage"},
      {"/user/account/forget-password", "UserAccountForgetPasswordPage"},
      {"/user/invite", "UserInvitePage"},
      {"/user/feedback", "UserFeedbackPage"},
      {"/user/flow-records", "UserFlowRecordsPage"},
      {"/user/device-management", "UserDeviceManagementPage"},
      {"/product/home", "ProductHomePage"},
      {"/product/paying", "ProductPayingPage"},
      {"/product/compare", "VipPrivilegeCompare", true, false},
      {"/misc/faq", "MiscFaqPage"},
      {"/misc/webview", "MiscWebviewPage"},
  };
  return t;
}

const RouteInfo* Routes::find(const std::string& path) {
  for (const auto& r : table()) {
    if (r.path == path) return &r;
  }
  return nullptr;
}

void Routes::plug(const std::string& path, Factory factory) {
  if (!find(path)) throw std::invalid_argument("未知路由: " + path);
  pages()[path] = std::move(factory);
}

bool Routes::plugged(const std::string& path) {
  auto it = pages().find(path);
  return it != pages().end() && it->second;
}

void Routes::configureRoutes() {
  for (const auto& r : table()) {
    if (!plugged(r.path)) throw std::logic_error("路由没有页面: " + r.path);
  }
}

void Routes::defineOn(ui::RouteNavigator& nav) {
  for (const auto& r : table()) {
    if (!r.inRouteTable || !plugged(r.path)) continue;
    Factory factory = pages()[r.path];
    if (!r.inPageTable) {
      // This route's handler ignores the navigation's parameters.
      nav.define(r.path, [factory](const Json&) { return factory(Json::object()); });
    } else {
      nav.define(r.path, factory);
    }
  }
  nav.setNotFound(notFoundPage);
}

ui::PagePtr Routes::buildPage(const std::string& pathWithQuery) {
  const auto route = ui::RoutePath::parse(pathWithQuery);
  const RouteInfo* info = find(route.path);
  if (!info || !info->inPageTable || !plugged(route.path)) return notFoundPage(route.query);
  return pages()[route.path](route.query);
}

ui::PagePtr Routes::rootPage(ui::RouteNavigator& nav) {
  defineOn(nav);
  return buildPage("/");
}

ui::PagePtr Routes::notFoundPage(const Json& params) {
  core::Logger::get("/routes").log("[routes] 找不到路由, params: " + params.dump());
  return ui::BuilderPage::make([](const ui::BuilderContext& ctx) {
    using namespace ui;
    auto back = [ctx] { RouteNavigator::pushReplacementNamed(ctx.navigator(), "/home/scaffold"); };
    return center(textButton("返回", back, {.size = 13, .color = UiTheme::of(ctx.runtime()).brandAccent}, {.pressedOpacity = 0.4}))
        .withKey("not_found");
  });
}

void Routes::resetForTests() { pages().clear(); }

}  // namespace zvk::shell
