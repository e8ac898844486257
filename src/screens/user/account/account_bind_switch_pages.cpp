#include "screens/user/account/account_bind_switch_pages.h"

#include "core/log/logger.h"
#include "screens/user/account/account_pieces.h"
#include "shell/global.h"
#include "shell/routes/navigation.h"
#include "shell/widgets/screen_pieces.h"
#include "shell/widgets/static_widget.h"
#include "shell/app_data_store.h"

namespace zvk::screens::account {

using namespace ui;
using shell::Look;

namespace {

std::string tipText(const Json& texts) {
  const auto it = texts.is_object() ? texts.find("register_login_tip_text") : texts.end();
  return it != texts.end() && it->is_string() ? it->get<std::string>() : std::string();
}

template <class S>
std::shared_ptr<PageDef<S>> formPage(bool bind) {
  auto def = std::make_shared<PageDef<S>>();
  def->initState = [](const Json&) { return S{}; };
  shell::connectData(*def, &S::imageTexts, &shell::AppDataSnapshot::imageTexts);
  def->template slot<RegFormState>("regForm", regFormConnector<S>(bind), regFormComponent());
  def->view = [bind](const S& s, const Context<S>& ctx, ViewService<S>& views) {
    core::Logger::get(bind ? "user/account/bind/view" : "user/account/switch/view").log(bind ? "重构: 账号绑定" : "重构页面");
    const Look& look = shell::UiTheme::of(ctx.runtime());
    Elements body;
    body.push_back(formHeading(look, bind ? "登录或注册账号，绑定当前设备" : "登录或注册，以切换账号"));
    if (bind) {
      body.push_back(padding({16, 0, 16, 12}, text("绑定后权益合并，临时账号将被回收",
                                                   {.size = 14, .color = look.mutedGrey, .align = "center"})));
    }
    body.push_back(formCard(look, views.buildComponent("regForm")));
    body.push_back(padding({16, 0, 16, 24}, shell::StaticWidget::informationTextBox(tipText(*s.imageTexts), ctx.runtime())));
    auto bar = shell::appBar(look, {.title = bind ? "账号绑定" : "账号切换",
                                    .onBack = [ctx] { shell::RouteNavigator::back(ctx.navigator()); }});
    return shell::pageScaffold(look, std::move(bar), list(std::move(body), {.scrollbar = true}),
                               bind ? "account_bind" : "account_switch");
  };
  return def;
}

}  // namespace

std::shared_ptr<const PageDef<BindState>> UserAccountBindPage::def() {
  static const auto d = formPage<BindState>(true);
  return d;
}

PagePtr UserAccountBindPage::make(const Json& params) { return pageFactory<BindState>(def())(params); }

std::shared_ptr<const PageDef<SwitchState>> UserAccountSwitchPage::def() {
  static const auto d = formPage<SwitchState>(false);
  return d;
}

PagePtr UserAccountSwitchPage::make(const Json& params) { return pageFactory<SwitchState>(def())(params); }

}  // namespace zvk::screens::account
