// The wait for one order's payment: the countdown, the QR code of the link
// when the order asks for a phone, a poll of the order every third second,
// and on success the way back to an account with the new plan.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/util/json.h"
#include "ui/page/page.h"

namespace zvk::screens::product {

struct PayingParams {
  std::string orderNumber;
  std::int64_t payInMinutes = 15;
  std::string jumpTarget;
  std::string qrcodeTarget;  // empty: no QR code
  std::string qrEmbedName;   // "wxpay", another payment word, or empty
  Json toJson() const;
  // The route's query (texts in lists) or typed values.
  static PayingParams fromJson(const Json& params);
};

struct PayingState {
  std::string payingTitle = "支付中";
  std::int64_t payInSeconds = 0;
  std::string countdownText;
  std::string descriptionText;
  std::string orderNumber;
  std::string jumpTarget;
  std::string qrcodeTarget;
  std::string qrEmbedName;
  Json paidResult;  // the poll answer that reported the payment, while the success could not be shown
};

namespace PayingAction {
inline constexpr ui::ActionType<std::int64_t> countDown{"PayingAction.countDown"};
inline constexpr ui::ActionType<std::int64_t> setPayInSeconds{"PayingAction.setPayInSeconds"};
inline constexpr ui::ActionType<> checkPayingResult{"PayingAction.checkPayingResult"};
inline constexpr ui::ActionType<Json> payingSucceed{"PayingAction.payingSucceed"};
inline constexpr ui::ActionType<> payingTimeout{"PayingAction.payingTimeout"};
// The success came while another route lay on top: the answer is kept.
inline constexpr ui::ActionType<Json> storePaid{"PayingAction.storePaid"};
}  // namespace PayingAction

// The dialog's two buttons (the plan page's): a label and what a press does.
struct PayingButton {
  std::string label;
  std::function<void(ui::Runtime*)> onPress;
};
struct PayingButtons {
  PayingButton main;
  PayingButton second;
};

PayingState initialPayingState(const PayingParams& params);
PayingState reduceSetPayInSeconds(PayingState s, std::int64_t seconds);

class ProductPayingPage {
 public:
  static std::shared_ptr<const ui::PageDef<PayingState>> def();
  static ui::PagePtr make(const Json& params);
  // The page as the body of the plan page's dialog, with its buttons under it.
  static ui::PagePtr makeDialog(const PayingParams& params, PayingButtons buttons);
};

}  // namespace zvk::screens::product
