#include "screens/user/account/forget_password_page.h"

#include "api/account/account_sign_in.h"
#include "api/api.h"
#include "core/async/clock.h"
#include "core/log/logger.h"
#include "screens/user/account/account_pieces.h"
#include "screens/user/account/address_check.h"
#include "shell/global.h"
#include "shell/routes/navigation.h"
#include "shell/validator.h"
#include "shell/widgets/screen_pieces.h"
#include "shell/widgets/static_widget.h"
#include "shell/app_data_store.h"

namespace zvk::screens::account {

using namespace ui;
using shell::Look;
using S = ForgetPasswordState;
using Ctx = Context<S>;
namespace A = ForgetPasswordAction;

namespace {

core::Logger& log() { return core::Logger::get("/user/account/forget_password/effect"); }
core::Logger& reducerLog() { return core::Logger::get("/user/account/forget_password/reducer"); }

std::string shown(const Json& v) { return v.is_null() ? "null" : v.dump(); }

std::optional<std::string> codeError(const std::string& text) {
  const std::string code = api::compactAddress(text);
  if (code.empty()) return "请输入验证码";
  if (!shell::Validator::digitalVerifyCode(code)) return "验证码为6位数字";
  return std::nullopt;
}

const AddressCheck kCheck{A::netCheckingEmailRegisted, A::emailRegistedResult, A::showEmailError, "FORGET_PASSWORD",
                          "邮箱或手机号格式不支持", "/user/account/forget_password/effect"};

bool addressValid(const Ctx& ctx) { return account::validateAddress(ctx, kCheck); }

api::RequestOptions signedOut(Json params, bool raw) {
  api::RequestOptions options;
  options.params = std::move(params);
  options.headerRemoveToken = true;
  if (raw) {
    options.needReturnRaw = true;
    options.connectTimeout = api::kSignInTimeoutMs;
  }
  return options;
}

void checkAddress(const Ctx& ctx) { account::emailCheckAndVerify<S>(ctx, kCheck); }

Task<void> runFetchCode(Ctx ctx, std::string address) {
  ctx.dispatch(A::netSubmittingForm(true));
  const Json answer = co_await api::Api::invokeRequest(
      "POST", "/user/account/fetch-email-code",
      signedOut({{"email", api::compactAddress(address)}, {"scene", "RESET_PASSWORD"}}, true));
  ctx.dispatch(A::netSubmittingForm(false));
  if (api::Api::isResponseOk(answer)) {
    ctx.dispatch(A::setCurrentStep(1));
    ctx.dispatch(A::setFetchingVerifyCodeCountDown(59));
  } else {
    log().log("_onTapFetchVerifyCode, 接口返回异常，跳过.");
  }
}

void tapFetchVerifyCode(const Ctx& ctx) {
  log().log("_onTapFetchVerifyCode, current step: " + std::to_string(ctx.state().submitStep));
  const bool valid = addressValid(ctx);
  if (valid && !ctx.state().isEmailRegisted) ctx.dispatch(A::emailCheckAndVerify());
  if (ctx.state().isNetCheckingEmailRegisted == true) {
    log().log("_onTapFetchVerifyCode, 正在检查邮箱或手机号，跳过.");
    return;
  }
  if (!valid) {
    log().log("_onTapFetchVerifyCode, 表单校验不通过，跳过.");
    return;
  }
  ctx.spawn(runFetchCode(ctx, ctx.state().emailFieldController->text()), "forgetPassword.fetchCode");
}

// The countdown's next step; its timers run out by themselves after the page closed.
void countDown(int n, const Ctx& ctx) {
  if (n == -1) return;
  ctx.dispatch(A::storeCountDown(n));
  ctx.spawn([](Ctx ctx, int next) -> Task<void> {
    co_await core::Clock::current().sleep(kCountdownStep);
    ctx.dispatch(A::setFetchingVerifyCodeCountDown(next));
  }(ctx, n - 1), "forgetPassword.countDown");
}

Task<void> runReset(Ctx ctx, Json params) {
  const std::string password = params["password_new"].get<std::string>();
  ctx.dispatch(A::netSubmittingForm(true));
  const Json answer =
      co_await api::Api::invokeRequest("POST", "/user/account/reset-password", signedOut(std::move(params), true));
  ctx.dispatch(A::netSubmittingForm(false));
  if (!api::Api::isResponseOk(answer)) {
    log().log("_onSubmitFormData, 接口返回异常，跳过.");
    co_return;
  }
  if (!ctx.mounted()) co_return;
  const Json message = answer.value("message", Json());
  showDoneDialog(*ctx.runtime(), message.is_string() ? message.get<std::string>() : "", "请牢记新密码: " + password, "返回");
  shell::Global::updateData(api::rawAnswerBody(answer));
}

void submitFormData(const Ctx& ctx) {
  log().log("_onSubmitFormData, current step: " + std::to_string(ctx.state().submitStep));
  const auto error = addressError(ctx.state().emailFieldController->text(), kCheck.badForm);
  if (!error && !ctx.state().isEmailRegisted) ctx.dispatch(A::emailCheckAndVerify());
  const S s = ctx.state();
  if (s.isNetCheckingEmailRegisted == true) {
    log().log("_onSubmitFormData, 正在检查邮箱或手机号，跳过.");
    return;
  }
  // The button's length test is the only gate: the service judges the rest.
  ctx.spawn(runReset(ctx, Json{{"email", api::compactAddress(s.emailFieldController->text())},
                               {"code", api::compactAddress(s.verifyCodeFieldController->text())},
                               {"password_new", api::compactAddress(s.newPasswordFieldController->text())}}),
            "forgetPassword.reset");
}

Element view(const S& s, const Ctx& ctx, ViewService<S>&) {
  core::Logger::get("user/account/forget_password/view").log("重构: 忘记密码");
  const Look& look = shell::UiTheme::of(ctx.runtime());
  const bool checking = s.isNetCheckingEmailRegisted == true;
  const bool busy = s.isSubmittingForm;
  auto update = [ctx](const std::string&) { ctx.dispatch(A::onUiUpdate()); };
  Elements card;
  card.push_back(formField(
      look, {.controller = s.emailFieldController,
             .hint = "请输入您的邮箱或手机号",
             .key = "forget_email",
             .maxLength = 120,
             .enabled = s.submitStep == 0 && !checking && !busy,
             .autofocus = true,
             .error = s.emailError,
             .trailing = registeredMark(look, s.isNetCheckingEmailRegisted, s.isEmailRegisted),
             .onChanged =
                 [ctx](const std::string&) {
                   const S now = ctx.state();
                   if (now.isEmailRegisted || now.isNetCheckingEmailRegisted) {
                     ctx.dispatch(A::netCheckingEmailRegisted(Json()));
                     ctx.dispatch(A::emailRegistedResult(Json()));
                   }
                   if (now.emailError) ctx.dispatch(A::showEmailError(""));
                 },
             .onSubmitted = [s](const std::string&) { s.verifyCodeFieldController->requestFocus(); },
             .onFocusChanged =
                 [ctx](bool focused) {
                   if (!focused) ctx.dispatch(A::emailCheckAndVerify());
                 }}));
  card.push_back(gap(12));
  Element fetch = s.fetchingVerifyCodeCountingDown != 0
                      ? text(std::to_string(s.fetchingVerifyCodeCountingDown) + "秒后获取", {.size = 13, .color = look.mutedGrey})
                            .withKey("code_countdown")
                      : textButton("获取验证码", busy ? std::function<void()>() : [ctx] { ctx.dispatch(A::tapFetchVerifyCode()); },
                                   {.size = 13, .color = look.brandAccent})
                            .withKey("fetch_code");
  const std::string& code = s.verifyCodeFieldController->text();
  card.push_back(formField(look, {.controller = s.verifyCodeFieldController,
                                  .hint = "请输入验证码",
                                  .key = "forget_code",
                                  .maxLength = 6,
                                  .enabled = !busy,
                                  .error = code.empty() ? std::nullopt : codeError(code),
                                  .trailing = fetch,
                                  .onChanged = update,
                                  .onSubmitted = [s](const std::string&) { s.newPasswordFieldController->requestFocus(); }}));
  card.push_back(gap(12));
  const std::string& password = s.newPasswordFieldController->text();
  card.push_back(formField(
      look, {.controller = s.newPasswordFieldController,
             .hint = "请输入您的新密码",
             .key = "forget_new_password",
             .maxLength = 24,
             .obscure = !s.newPasswordVisible,
             .enabled = !busy,
             .error = password.empty() ? std::nullopt : passwordError(password),
             .trailing = eyeButton(look, s.newPasswordVisible, [ctx] { ctx.dispatch(A::toggleNewPasswordVisibility()); },
                                   "forget_new_password_eye"),
             .onChanged = update}));
  card.push_back(gap(16));
  const bool ready = !checking && !busy && characterCount(s.emailFieldController->text()) >= 6 &&
                     characterCount(code) >= 6 && characterCount(password) >= 6;
  card.push_back(shell::StaticWidget::gradientCupertinoButton(
                     "重置密码", {.isLoading = busy,
                                  .onPressed = ready ? [ctx] { ctx.dispatch(A::submitFormData()); } : std::function<void()>(),
                                  .look = ctx.runtime()})
                     .withKey("reset_submit"));
  const Json tip = s.imageTexts->is_object() ? s.imageTexts->value("forget_password_tip_text", Json()) : Json();
  Elements body{formHeading(look, "通过邮箱或手机验证码找回"),
                formCard(look, column(std::move(card), {.cross = Align::stretch, .shrinkWrap = true})),
                padding({16, 0, 16, 24},
                        shell::StaticWidget::informationTextBox(tip.is_string() ? tip.get<std::string>() : "", ctx.runtime()))};
  auto bar = shell::appBar(look, {.title = "忘记密码", .onBack = [ctx] { shell::RouteNavigator::back(ctx.navigator()); }});
  return shell::pageScaffold(look, std::move(bar), list(std::move(body), {.scrollbar = true}), "forget_password");
}

}  // namespace

std::shared_ptr<const PageDef<S>> UserAccountForgetPasswordPage::def() {
  static const auto d = [] {
    auto def = std::make_shared<PageDef<S>>();
    def->initState = [](const Json&) { return S{}; };
    shell::connectData(*def, &S::imageTexts, &shell::AppDataSnapshot::imageTexts);
    def->reducer
        .on(A::netCheckingEmailRegisted,
            [](S s, const Json& v) {
              s.isNetCheckingEmailRegisted = triState(v);
              return s;
            })
        .on(A::emailRegistedResult,
            [](S s, const Json& v) {
              s.isEmailRegisted = triState(v);
              return s;
            })
        .on(A::netSubmittingForm,
            [](S s, bool on) {
              s.isSubmittingForm = on;
              return s;
            })
        .on(A::setCurrentStep,
            [](S s, int step) {
              s.submitStep = step;
              return s;
            })
        .on(A::storeCountDown,
            [](S s, int n) {
              s.fetchingVerifyCodeCountingDown = n;
              return s;
            })
        // A reduced action repaints the page: the fields' texts live in their controllers.
        .on(A::onUiUpdate, [](S s) { return s; })
        .on(A::toggleNewPasswordVisibility,
            [](S s) {
              s.newPasswordVisible = !s.newPasswordVisible;
              return s;
            })
        .on(A::showEmailError, [](S s, const std::string& error) {
          s.emailError = error.empty() ? std::nullopt : std::optional<std::string>(error);
          return s;
        });
    def->effect
        // What the page logs as it takes each value.
        .then(A::netCheckingEmailRegisted,
              [](const Json& v, const Context<S>&) {
                reducerLog().log("_onNetCheckingEmailRegisted, 请求中: " + shown(v));
              })
        .then(
            A::emailRegistedResult,
            [](const Json& v, const Context<S>&) { reducerLog().log("_onEmailRegistedResult, 请求结果: " + shown(v)); })
        .then(A::netSubmittingForm,
              [](bool on, const Context<S>&) {
                reducerLog().log(std::string("_onNetSubmittingForm, 请求中: ") + (on ? "true" : "false"));
              })
        .then(A::setCurrentStep,
              [](int step, const Context<S>&) { reducerLog().log("_onSetCurrentStep: " + std::to_string(step)); })
        .consume(A::emailCheckAndVerify, checkAddress)
        .consume(A::tapFetchVerifyCode, tapFetchVerifyCode)
        .consume(A::setFetchingVerifyCodeCountDown, countDown)
        .consume(A::submitFormData, submitFormData);
    def->view = view;
    return def;
  }();
  return d;
}

PagePtr UserAccountForgetPasswordPage::make(const Json& params) { return pageFactory<S>(def())(params); }

}  // namespace zvk::screens::account
