#include "screens/user/account/change_password_page.h"

#include "api/account/account_sign_in.h"
#include "api/api.h"
#include "core/log/logger.h"
#include "core/util/json_fields.h"
#include "screens/user/account/account_pieces.h"
#include "shell/global.h"
#include "shell/routes/navigation.h"
#include "shell/tools.h"
#include "shell/widgets/screen_pieces.h"
#include "shell/widgets/static_widget.h"
#include "shell/app_data_store.h"

namespace zvk::screens::account {

using namespace ui;
using shell::Look;
using Ctx = Context<ChangePasswordState>;
namespace A = ChangePasswordAction;

namespace {

core::Logger& log() { return core::Logger::get("/user/account/change_password/effect"); }

Task<void> runChange(Ctx ctx, Json params) {
  api::RequestOptions options;
  options.params = std::move(params);
  options.ignoreOkMessage = true;
  options.needReturnRaw = true;
  ctx.dispatch(A::netSubmittingForm(true));
  const Json answer = co_await api::Api::invokeRequest("POST", "/user/account/change-password", std::move(options));
  ctx.dispatch(A::netSubmittingForm(false));
  if (!api::Api::isResponseOk(answer)) {
    log().log("_onSubmitFormData, 接口返回异常，跳过.");
    co_return;
  }
  // A page closed meanwhile drops the answer.
  if (!ctx.mounted()) co_return;
  showDoneDialog(*ctx.runtime(), "已提交", core::field::string(answer, "message"), "返回我的");
  shell::Global::updateData(api::rawAnswerBody(answer));
}

void submitFormData(const Ctx& ctx) {
  log().log("_onSubmitFormData");
  ctx.dispatch(A::touched("both"));
  const ChangePasswordState s = ctx.state();
  const std::string oldPassword = s.oldPasswordFieldController->text();
  const std::string newPassword = s.newPasswordFieldController->text();
  if (passwordError(oldPassword) || passwordError(newPassword)) {
    log().log("_onSubmitFormData, 表单校验不通过，跳过.");
    return;
  }
  if (oldPassword == newPassword) {
    shell::Tools::showToast("新旧密码不能相同");
    log().log("_onSubmitFormData, 表单密码相同，跳过.");
    return;
  }
  log().log("_onSubmitFormData, 参数: " + Json{{"unbind_other_device", s.isUnbindOthersChecked}}.dump());
  ctx.spawn(runChange(ctx, Json{{"password_old", oldPassword},
                                {"password_new", newPassword},
                                {"unbind_other_device", s.isUnbindOthersChecked}}),
            "changePassword.submit");
}

Element view(const ChangePasswordState& s, const Ctx& ctx, ViewService<ChangePasswordState>&) {
  core::Logger::get("user/account/change_password/view").log("重构: 密码修改");
  const Look& look = shell::UiTheme::of(ctx.runtime());
  const bool busy = s.isSubmittingForm;
  auto passwordField = [&](const std::shared_ptr<TextController>& controller, const char* hint, const char* key,
                           bool visible, bool touched, const char* which, auto toggle,
                           std::function<void(const std::string&)> onSubmitted) {
    return formField(look, {.controller = controller,
                            .hint = hint,
                            .key = key,
                            .maxLength = 24,
                            .obscure = !visible,
                            .enabled = !busy,
                            .error = touched ? passwordError(controller->text()) : std::nullopt,
                            .trailing = eyeButton(look, visible, [ctx, toggle] { ctx.dispatch(toggle()); },
                                                  std::string(key) + "_eye"),
                            .onChanged = [ctx, which](const std::string&) { ctx.dispatch(A::touched(which)); },
                            .onSubmitted = std::move(onSubmitted)});
  };
  Elements card;
  card.push_back(passwordField(s.oldPasswordFieldController, "请输入您的旧密码", "old_password", s.oldPasswordVisible,
                               s.oldTouched, "old", A::toggleOldPasswordVisibility,
                               [s](const std::string&) { s.newPasswordFieldController->requestFocus(); }));
  card.push_back(gap(12));
  card.push_back(passwordField(s.newPasswordFieldController, "请输入您的新密码", "new_password", s.newPasswordVisible,
                               s.newTouched, "new", A::toggleNewPasswordVisibility, {}));
  card.push_back(gap(8));
  auto toggleUnbind = [ctx] { ctx.dispatch(A::toggleUnbindOthersCheck()); };
  card.push_back(row({checkbox(s.isUnbindOthersChecked, [toggleUnbind](bool) { toggleUnbind(); }, look.brandAccent)
                          .withKey("unbind_others"),
                      gap(4), text("解绑其他设备", {.size = 13, .color = look.bodyLarge}).onTap(toggleUnbind),
                      expanded(sizedBox(0, 0)), forgetPasswordLink(look, ctx.navigator())}));
  card.push_back(gap(8));
  card.push_back(shell::StaticWidget::gradientCupertinoButton(
                     "提交修改", {.isLoading = busy,
                                  .onPressed = busy ? std::function<void()>() : [ctx] { ctx.dispatch(A::submitFormData()); },
                                  .look = ctx.runtime()})
                     .withKey("change_password_submit"));
  const std::string email = core::field::string(s.user, "email");
  Elements body{padding({20, 16, 16, 8}, text("当前账号: " + email, {.size = 12, .color = look.mutedGrey})),
                formCard(look, column(std::move(card), {.cross = Align::stretch, .shrinkWrap = true})),
                padding({16, 0, 16, 24}, shell::StaticWidget::informationTextBox(
                                             core::field::string(*s.imageTexts, "change_password_tip_text"),
                                             ctx.runtime()))};
  auto bar = shell::appBar(look, {.title = "密码修改", .onBack = [ctx] { shell::RouteNavigator::back(ctx.navigator()); }});
  return shell::pageScaffold(look, std::move(bar), list(std::move(body), {.scrollbar = true}), "change_password");
}

}  // namespace

std::shared_ptr<const PageDef<ChangePasswordState>> UserAccountChangePasswordPage::def() {
  static const auto d = [] {
    auto def = std::make_shared<PageDef<ChangePasswordState>>();
    def->initState = [](const Json&) { return ChangePasswordState{}; };
    shell::connectData(*def, &ChangePasswordState::user, &shell::AppDataSnapshot::user);
    shell::connectData(*def, &ChangePasswordState::imageTexts, &shell::AppDataSnapshot::imageTexts);
    def->reducer
        .on(A::toggleOldPasswordVisibility, [](ChangePasswordState s) {
          s.oldPasswordVisible = !s.oldPasswordVisible;
          return s;
        })
        .on(A::toggleNewPasswordVisibility, [](ChangePasswordState s) {
          s.newPasswordVisible = !s.newPasswordVisible;
          return s;
        })
        .on(A::toggleUnbindOthersCheck, [](ChangePasswordState s) {
          s.isUnbindOthersChecked = !s.isUnbindOthersChecked;
          return s;
        })
        .on(A::netSubmittingForm, [](ChangePasswordState s, bool on) {
          s.isSubmittingForm = on;
          return s;
        })
        .on(A::touched, [](ChangePasswordState s, const std::string& which) {
          if (which != "new") s.oldTouched = true;
          if (which != "old") s.newTouched = true;
          return s;
        });
    def->effect
        // What the page logs as it takes each value.
        .then(A::netSubmittingForm,
              [](bool on, const Ctx&) {
                core::Logger::get("/user/account/change_password/reducer")
                    .log(std::string("_onNetSubmittingForm, 请求中: ") + (on ? "true" : "false"));
              })
        .consume(A::submitFormData, submitFormData);
    def->view = view;
    return def;
  }();
  return d;
}

PagePtr UserAccountChangePasswordPage::make(const Json& params) {
  return pageFactory<ChangePasswordState>(def())(params);
}

}  // namespace zvk::screens::account
