#include "screens/user/account/reg_form.h"

#include "api/account/account_sign_in.h"
#include "api/api.h"
#include "appdata/app_data.h"
#include "core/log/logger.h"
#include "core/util/json_fields.h"
#include "screens/user/account/account_pieces.h"
#include "screens/user/account/address_check.h"
#include "shell/global.h"
#include "shell/home/scaffold_connection.h"
#include "shell/tools.h"
#include "shell/widgets/static_widget.h"

namespace zvk::screens::account {

using namespace ui;
using shell::Look;
using Ctx = Context<RegFormState>;
namespace A = RegFormAction;

namespace {

core::Logger& log() { return core::Logger::get("/user/account/reg_form_component/effect"); }

const AddressCheck kCheck{A::netCheckingEmailRegisted, A::emailRegistedResult, A::showEmailError, "REGISTER_OR_LOGIN",
                          "邮箱或手机号不支持", "/user/account/reg_form_component/effect"};

bool addressValid(const Ctx& ctx) { return account::validateAddress(ctx, kCheck); }

void checkAddress(const Ctx& ctx) {
  account::emailCheckAndVerify<RegFormState>(ctx, kCheck, [](const Ctx& ctx, const Json& data) {
    // The invitation of the link the client came from, only into an empty field.
    const auto& invite = ctx.state().inviteCodeFieldController;
    const std::string parsed = core::field::string(data, "parsed_invite_code");
    if (invite->text().empty() && !parsed.empty()) invite->setText(parsed);
  });
}

Task<void> runSubmit(Ctx ctx, api::SignInRequest request) {
  const std::string email = api::compactAddress(request.address);
  const bool registration = request.registration;
  ctx.dispatch(A::netSubmittingForm(true));
  const Json answer = co_await api::requestSignIn(std::move(request));
  ctx.dispatch(A::netSubmittingForm(false));
  if (!ctx.mounted()) {
    log().log("_onSubmitFormData, context已销毁，跳过后续操作.");
    co_return;
  }
  // The address has an account after all: one sign-in with the same texts.
  // A sign-in answered so ends here with the server's toast.
  if (registration && answer.value("code", Json()) == api::kAccountExistsCode) {
    log().log("_onSubmitFormData, 重复注册，跳过（自动重新登录）.");
    ctx.dispatch(A::emailRegistedResult(Json(true)));
    ctx.dispatch(A::submitFormData());
    co_return;
  }
  if (!api::Api::isResponseOk(answer)) {
    log().log("_onSubmitFormData, 接口返回异常，跳过.");
    co_return;
  }
  const auto state = appdata::AppData::connectionState();
  if (state == appdata::ProxyConnectionState::connected || state == appdata::ProxyConnectionState::backgroundReload) {
    shell::Tools::showToast("当前账号已切换，请重新连接VPN");
    // Not awaited: the dialog shows while the connection stops.
    ctx.spawn(shell::ScaffoldConnection::get().stopAfterAccountSwitch(state == appdata::ProxyConnectionState::backgroundReload),
              "regForm.stopProxy");
  }
  const auto message = answer.value("message", Json());
  showDoneDialog(*ctx.runtime(), message.is_string() ? message.get<std::string>() : "", "当前账号: " + email, "返回我的");
  shell::Global::updateData(api::rawAnswerBody(answer));
}

void submitFormData(const Ctx& ctx) {
  log().log("_onSubmitFormData");
  const bool addressOk = addressValid(ctx);
  if (addressOk && !ctx.state().isEmailRegisted) ctx.dispatch(A::emailCheckAndVerify());
  ctx.dispatch(A::touched("password"));
  ctx.dispatch(A::touched("invite"));
  const RegFormState s = ctx.state();
  const bool inviteOk = s.isEmailRegisted != false || !inviteCodeError(s.inviteCodeFieldController->text());
  if (!addressOk || passwordError(s.passwordFieldController->text()) || !inviteOk) {
    log().log("_onSubmitFormData, 表单校验不通过，跳过.");
    return;
  }
  if (s.isNetCheckingEmailRegisted == true) {
    log().log("_onSubmitFormData, 正在检查邮箱或手机号，跳过.");
    return;
  }
  api::SignInRequest request{.address = s.emailFieldController->text(),
                             .password = s.passwordFieldController->text(),
                             .inviteCode = s.inviteCodeFieldController->text(),
                             .registration = s.isEmailRegisted != true};
  if (s.inBindAccountPage) request.deviceId = api::Api::deviceId();
  ctx.spawn(runSubmit(ctx, std::move(request)), "regForm.submit");
}

Element view(const RegFormState& s, const Ctx& ctx) {
  core::Logger::get("user/account/reg_form_component/view").log("重构页面");
  const Look& look = shell::UiTheme::of(ctx.runtime());
  const bool checking = s.isNetCheckingEmailRegisted == true;
  const bool busy = checking || s.isSubmittingForm;
  Elements items;
  items.push_back(formField(
      look, {.controller = s.emailFieldController,
             .hint = "请输入您的邮箱或手机号",
             .key = "reg_email",
             .maxLength = 120,
             .enabled = !busy,
             .error = s.emailError,
             .trailing = registeredMark(look, s.isNetCheckingEmailRegisted, s.isEmailRegisted),
             .onChanged =
                 [ctx](const std::string&) {
                   const RegFormState now = ctx.state();
                   if (now.isEmailRegisted || now.isNetCheckingEmailRegisted) {
                     ctx.dispatch(A::netCheckingEmailRegisted(Json()));
                     ctx.dispatch(A::emailRegistedResult(Json()));
                   }
                   if (now.emailError) ctx.dispatch(A::showEmailError(""));
                 },
             .onSubmitted = [s](const std::string&) { s.passwordFieldController->requestFocus(); },
             .onFocusChanged =
                 [ctx, controller = s.emailFieldController](bool focused) {
                   // Leaving an empty field starts nothing and shows no error.
                   if (!focused && !api::compactAddress(controller->text()).empty()) {
                     ctx.dispatch(A::emailCheckAndVerify());
                   }
                 }}));
  items.push_back(gap(12));
  const std::string& password = s.passwordFieldController->text();
  items.push_back(formField(
      look, {.controller = s.passwordFieldController,
             .hint = "请输入您的密码",
             .key = "reg_password",
             .maxLength = 24,
             .obscure = !s.passwordVisible,
             .enabled = !s.isSubmittingForm,
             .error = s.passwordTouched ? passwordError(password) : std::nullopt,
             .trailing = eyeButton(look, s.passwordVisible, [ctx] { ctx.dispatch(A::togglePasswordVisibility()); },
                                   "reg_password_eye"),
             .onChanged = [ctx](const std::string&) { ctx.dispatch(A::touched("password")); },
             .onSubmitted =
                 [ctx](const std::string&) {
                   if (ctx.state().isEmailRegisted == true) ctx.dispatch(A::submitFormData());
                 }}));
  if (s.isEmailRegisted == false) {
    items.push_back(gap(12));
    items.push_back(formField(
        look, {.controller = s.inviteCodeFieldController,
               .hint = "邀请码(选填)",
               .key = "reg_invite",
               .maxLength = 7,
               .enabled = !s.isSubmittingForm,
               .error = s.inviteTouched ? inviteCodeError(s.inviteCodeFieldController->text()) : std::nullopt,
               .onChanged = [ctx](const std::string&) { ctx.dispatch(A::touched("invite")); },
               .onSubmitted = [ctx](const std::string&) { ctx.dispatch(A::submitFormData()); }}));
  }
  items.push_back(row({expanded(sizedBox(0, 0)), forgetPasswordLink(look, ctx.navigator())}));
  items.push_back(gap(8));
  std::string label = regFormButtonLabel(s.isEmailRegisted);
  if (s.inBindAccountPage) label += "后绑定";
  items.push_back(shell::StaticWidget::gradientCupertinoButton(
                      label, {.isLoading = s.isSubmittingForm,
                              .onPressed = busy ? std::function<void()>() : [ctx] { ctx.dispatch(A::submitFormData()); },
                              .look = ctx.runtime()})
                      .withKey("reg_submit"));
  return column(std::move(items), {.cross = Align::stretch, .shrinkWrap = true});
}

}  // namespace

std::string regFormButtonLabel(std::optional<bool> registered) {
  if (!registered) return "登录或注册";
  return *registered ? "登录" : "注册";
}

Component<RegFormState> regFormComponent() {
  Component<RegFormState> c;
  c.reducer
      .on(A::netCheckingEmailRegisted, [](RegFormState s, const Json& v) {
        s.isNetCheckingEmailRegisted = triState(v);
        return s;
      })
      .on(A::emailRegistedResult, [](RegFormState s, const Json& v) {
        s.isEmailRegisted = triState(v);
        return s;
      })
      .on(A::netSubmittingForm, [](RegFormState s, bool on) {
        s.isSubmittingForm = on;
        return s;
      })
      .on(A::togglePasswordVisibility, [](RegFormState s) {
        s.passwordVisible = !s.passwordVisible;
        return s;
      })
      .on(A::showEmailError, [](RegFormState s, const std::string& error) {
        s.emailError = error.empty() ? std::nullopt : std::optional<std::string>(error);
        return s;
      })
      .on(A::touched, [](RegFormState s, const std::string& field) {
        (field == "password" ? s.passwordTouched : s.inviteTouched) = true;
        return s;
      });
  c.effect.consume(A::emailCheckAndVerify, checkAddress).consume(A::submitFormData, submitFormData);
  c.view = view;
  return c;
}

}  // namespace zvk::screens::account
