// The one sign-in and registration form, embedded by the bind and the switch
// pages under "regForm": the address check turns it into a sign-in or a
// registration form; a success makes the answer the current account, stops a
// running connection and confirms in a dialog that closes the page.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/util/json.h"
#include "ui/element/controllers.h"
#include "ui/page/page.h"

namespace zvk::screens::account {

// The fields the form and its page share; the page owns the controllers.
struct RegFormFields {
  std::optional<bool> isEmailRegisted;
  std::optional<bool> isNetCheckingEmailRegisted;
  bool isSubmittingForm = false;
  bool passwordVisible = false;
  // The address error shows once the address was checked or submitted.
  std::optional<std::string> emailError;
  // The password and invitation errors show once the user typed there (or submitted).
  bool passwordTouched = false;
  bool inviteTouched = false;
  std::shared_ptr<ui::TextController> emailFieldController = ui::TextController::make();
  std::shared_ptr<ui::TextController> passwordFieldController = ui::TextController::make();
  std::shared_ptr<ui::TextController> inviteCodeFieldController = ui::TextController::make();
};

struct RegFormState : RegFormFields {
  bool inBindAccountPage = false;  // set by the connector on every read
  bool emailAutoFocus = false;
};

namespace RegFormAction {
// null: none (not checked, reset, or a failed check).
inline constexpr ui::ActionType<Json> netCheckingEmailRegisted{"RegFormAction.netCheckingEmailRegisted"};
inline constexpr ui::ActionType<Json> emailRegistedResult{"RegFormAction.emailRegistedResult"};
inline constexpr ui::ActionType<bool> netSubmittingForm{"RegFormAction.netSubmittingForm"};
inline constexpr ui::ActionType<> togglePasswordVisibility{"RegFormAction.togglePasswordVisibility"};
inline constexpr ui::ActionType<> emailCheckAndVerify{"RegFormAction.emailCheckAndVerify"};
inline constexpr ui::ActionType<> submitFormData{"RegFormAction.submitFormData"};
// The address error to show ("" none).
inline constexpr ui::ActionType<std::string> showEmailError{"RegFormAction.showEmailError"};
// "password" or "invite": the user typed there.
inline constexpr ui::ActionType<std::string> touched{"RegFormAction.touched"};
}  // namespace RegFormAction

// The form's look of the check: the button's label without the bind suffix.
std::string regFormButtonLabel(std::optional<bool> registered);

ui::Component<RegFormState> regFormComponent();

// The slot a page state with RegFormFields gives the form.
template <class PageState>
ui::Connector<PageState, RegFormState> regFormConnector(bool inBindAccountPage) {
  return {[inBindAccountPage](const PageState& s) {
            RegFormState f;
            static_cast<RegFormFields&>(f) = static_cast<const RegFormFields&>(s);
            f.inBindAccountPage = inBindAccountPage;
            f.emailAutoFocus = false;
            return f;
          },
          [](PageState& s, const RegFormState& f) { static_cast<RegFormFields&>(s) = static_cast<const RegFormFields&>(f); }};
}

}  // namespace zvk::screens::account
