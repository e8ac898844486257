// The account card at the top of the "mine" tab and of the plan page: the
// e-mail, the temporary password (masked unless the user chose to see it) or
// the traffic-cycle text, the VIP time; copying, the picture of the
// credentials, and the buy button or, on the plan page, redemption codes.
#pragma once

#include <memory>
#include <string>

#include "core/util/json.h"
#include "ui/element/controllers.h"
#include "ui/page/page.h"

namespace zvk::screens {

inline constexpr const char* kFromProductHome = "PRODUCT_HOME";

struct UserInfoState {
  bool showRawPassword = false;
  Json user;
  std::string from;  // kFromProductHome on the plan page
  // The plan button ("global_entry_product") and the permanent address on the saved card.
  bool productEntry = false;
  std::string shortAddress;
  // The plan page's redemption-code field; null on the "mine" tab.
  std::shared_ptr<ui::TextController> redeemCodeController;

  // The show-password choice as stored (a host reads it when it opens).
  static bool storedShowRawPassword();
};

namespace UserInfoAction {
inline constexpr ui::ActionType<> updateUserInfo{"UserInfoAction.updateUserInfo"};
inline constexpr ui::ActionType<> togglePasswordVisibility{"UserInfoAction.togglePasswordVisibility"};
inline constexpr ui::ActionType<> saveCredentialImage{"UserInfoAction.saveCredentialImage"};
inline constexpr ui::ActionType<> tapUseRedemptionCode{"UserInfoAction.tapUseRedemptionCode"};
inline constexpr ui::ActionType<> tapSubmitExchangeCode{"UserInfoAction.tapSubmitExchangeCode"};
inline constexpr ui::ActionType<> jumpToBuyProduct{"UserInfoAction.jumpToBuyProduct"};
// The card reads the user again (what updateUserInfo comes to, however it arrived).
inline constexpr ui::ActionType<> reread{"UserInfoAction.reread"};
// The show-password choice changed (and is stored).
inline constexpr ui::ActionType<bool> passwordShown{"UserInfoAction.passwordShown"};
}  // namespace UserInfoAction

// The code as sent: every space removed, the ends trimmed.
std::string normalizedRedeemCode(const std::string& typed);
// The field's rule: "" when valid, else the message under the field.
std::string redeemCodeError(const std::string& typed);

ui::Component<UserInfoState> userInfoComponent();

}  // namespace zvk::screens
