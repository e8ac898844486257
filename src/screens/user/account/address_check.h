// The address check of the sign-in and the forgotten-password forms: on
// leaving the address field (or before a request) the address is validated and
// POST "/user/account/check-is-registed" asks whether it has an account. Runs
// at once up to the request, so a submission that starts a check sees its flag.
#pragma once

#include <functional>
#include <string>

#include "api/account/account_sign_in.h"
#include "api/api.h"
#include "core/log/logger.h"
#include "core/util/json_fields.h"
#include "screens/user/account/account_pieces.h"
#include "ui/page/page.h"

namespace zvk::screens::account {

// What a form's state and actions give the check (its state has
// emailFieldController and isNetCheckingEmailRegisted).
struct AddressCheck {
  ui::ActionType<Json> checking;            // true, false or none
  ui::ActionType<Json> registered;          // true, false or none
  ui::ActionType<std::string> showError;    // "" none
  const char* scene;                        // "REGISTER_OR_LOGIN" or "FORGET_PASSWORD"
  const char* badForm;                      // the error of an address of neither form
  const char* logTag;
};

// Validates the address and shows its error; true when it passes.
template <class S>
bool validateAddress(const ui::Context<S>& ctx, const AddressCheck& c) {
  const auto error = addressError(ctx.state().emailFieldController->text(), c.badForm);
  ctx.dispatch(c.showError(error.value_or("")));
  return !error;
}

// onData sees an ok answer's data before the check's result is stored.
template <class S>
void emailCheckAndVerify(const ui::Context<S>& ctx, const AddressCheck& c,
                         std::function<void(const ui::Context<S>&, const Json&)> onData = {}) {
  core::Logger& log = core::Logger::get(c.logTag);
  log.log("_onEmailCheckAndVerify");
  if (!ctx.isActiveRoute()) {
    log.log("_onEmailCheckAndVerify, 页面不活跃，跳过.");
    return;
  }
  if (ctx.state().isNetCheckingEmailRegisted == true) {
    log.log("_onEmailCheckAndVerify, 前面有重复请求，跳过.");
    return;
  }
  if (!validateAddress(ctx, c)) {
    log.log("_onEmailCheckAndVerify, 表单校验不通过，跳过.");
    return;
  }
  ctx.dispatch(c.checking(Json(true)));
  ctx.spawn([](ui::Context<S> ctx, AddressCheck c, std::string address,
               std::function<void(const ui::Context<S>&, const Json&)> onData) -> Task<void> {
    api::RequestOptions options;
    options.params = {{"email", api::compactAddress(address)}, {"scene", c.scene}};
    options.headerRemoveToken = true;
    const Json answer = co_await api::Api::invokeRequest("POST", "/user/account/check-is-registed", std::move(options));
    if (!ctx.mounted()) co_return;
    if (api::Api::isResponseOk(answer)) {
      const Json data = answer.value("data", Json());
      if (onData) onData(ctx, data);
      ctx.dispatch(c.checking(Json(false)));
      ctx.dispatch(c.registered(Json(core::field::isTrue(data, "is_registed"))));
    } else {
      ctx.dispatch(c.checking(Json()));
      ctx.dispatch(c.registered(Json()));
      core::Logger::get(c.logTag).log("_onEmailCheckAndVerify, 接口返回异常，跳过.");
    }
  }(ctx, c, ctx.state().emailFieldController->text(), std::move(onData)), "account.addressCheck");
}

}  // namespace zvk::screens::account
