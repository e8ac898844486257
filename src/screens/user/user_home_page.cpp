#include "screens/user/user_home_page.h"

#include "shell/global.h"
#include "shell/home/scaffold_actions.h"
#include "shell/routes/navigation.h"
#include "shell/theme.h"
#include "shell/widgets/home_empty_notice.h"
#include "ui/element/widgets.h"

namespace zvk::screens {

using namespace ui;
using shell::Look;
using Ctx = Context<UserHomeState>;

namespace {

std::string userText(const char* key) {
  if (!shell::Global::localData.is_object()) return {};
  const Json user = shell::Global::localData.value("user", Json::object());
  if (!user.is_object()) return {};
  const Json v = user.value(key, Json());
  return v.is_string() ? v.get<std::string>() : std::string();
}

struct Entry {
  const char* icon;
  const char* label;
  const char* path;
};

Element entryRow(const Entry& e, const Look& look, const Ctx& ctx) {
  return container({.height = 52, .padding = Insets::symmetric(16, 0), .fill = look.card, .align = Align::center},
                   row({icon(e.icon, 18, look.brandAccent), gap(12),
                        expanded(text(e.label, {.size = 15, .color = look.bodyLarge})),
                        icon("forward", 16, look.trailingIcon)}))
      .onTap([ctx, path = std::string(e.path)] { shell::RouteNavigator::jump(ctx.navigator(), path); })
      .withKey(std::string("entry_") + e.path);
}

}  // namespace

std::shared_ptr<const PageDef<UserHomeState>> UserHomePage::def() {
  static const auto d = [] {
    auto def = std::make_shared<PageDef<UserHomeState>>();
    def->initState = [](const Json&) { return UserHomeState{}; };
    def->reducer.on(shell::UserAction::updateMainUI, [](UserHomeState s, const Action&) {
      s.repaint++;
      return s;
    });
    // Repaints the empty notice as the load status changes.
    def->hold([](const Ctx& ctx) { return std::make_shared<shell::HomeEmptyNotice::Watch>(ctx.runtime()); });
    def->view = [](const UserHomeState&, const Ctx& ctx, ViewService<UserHomeState>&) {
      const Look& look = shell::UiTheme::of(ctx.runtime());
      const std::string email = userText("email");
      if (email.empty()) {
        // No account yet: why, and the way to sign in.
        auto login = [ctx] { shell::RouteNavigator::jump(ctx.navigator(), "/user/account/switch"); };
        return container({.fill = look.scaffoldBackground},
                         expanded(shell::HomeEmptyNotice::page(ctx.runtime(), api::HomeSection::account, login)))
            .withKey("user_home");
      }
      const std::string flow = userText("flow_cycle_left_text");
      auto avatar = container({.width = 56, .height = 56, .gradient = look.brandGradient, .circle = true,
                               .align = Align::center},
                              icon("me", 28, look.onAccent));
      Elements info{text(email.empty() ? "未登录" : email, {.size = 17, .weight = 600, .color = look.displayLarge,
                                                            .maxLines = 1, .ellipsis = true})
                        .withKey("user_email")};
      info.push_back(gap(4));
      info.push_back(text(flow.empty() ? "欢迎使用泽卡罗" : "本期剩余流量 " + flow, {.size = 12, .color = look.titleMedium}));
      auto card = container({.padding = Insets::all(18), .margin = Insets{16, 16, 16, 12}, .fill = look.card,
                             .radius = Corners::all(14), .shadow = look.cardShadow},
                            row({avatar, gap(14), expanded(column(std::move(info), {.cross = Align::start}))}));
      static const Entry entries[] = {
          {"bell", "消息中心", "/user/message"},       {"server", "套餐", "/product/home?from=user_home"},
          {"copy", "我的账单", "/user/bill"},          {"network", "流量记录", "/user/flow-records"},
          {"settings", "设备管理", "/user/device-management"}, {"swap", "切换账号", "/user/account/switch"},
          {"help", "常见问题", "/misc/faq"},           {"edit", "意见反馈", "/user/feedback"},
      };
      Elements rows;
      for (const auto& e : entries) {
        if (!rows.empty()) rows.push_back(divider(look.divider, 0.6, Insets{46, 0, 0, 0}));
        rows.push_back(entryRow(e, look, ctx));
      }
      auto group = container({.margin = Insets::symmetric(16, 0), .radius = Corners::all(14), .clip = true},
                             column(std::move(rows), {.cross = Align::stretch}));
      return container({.fill = look.scaffoldBackground},
                       expanded(list({card, group, gap(24)}, {.scrollbar = true})))
          .withKey("user_home");
    };
    return def;
  }();
  return d;
}

PagePtr UserHomePage::make(const Json& params) { return pageFactory<UserHomeState>(def())(params); }

}  // namespace zvk::screens
