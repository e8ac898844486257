// The plan shop: plan groups as tabs, a plan in each, a payment method, and
// the buy flow (paid from the balance, in the browser, or by QR code while
// the paying page polls the order).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/util/json.h"
#include "shell/app_data_store.h"
#include "ui/element/controllers.h"
#include "ui/page/page.h"

namespace zvk::screens::product {

struct ProductState {
  Json user = Json::object();
  int tabIndex = 0;
  int productIndex = 0;
  int paymentIndex = 0;
  bool netIsBuying = false;
  // The groups as the page opened (the tab row); the cards follow the current
  // list, fed from the app data store.
  Json productGroupList = Json::array();
  std::shared_ptr<const Json> currentGroups = std::make_shared<const Json>(Json::array());
  // "server_time" of the image texts (the refresh header), the card's plan
  // button flag and permanent address, and its show-password choice.
  std::string serverTime;
  bool productEntry = false;
  std::string shortAddress;
  bool showRawPassword = false;
  std::vector<std::shared_ptr<ui::PageController>> productPageControllers;
  std::shared_ptr<ui::TextController> redeemCodeController = ui::TextController::make();
  std::shared_ptr<ui::RefreshController> refreshController = ui::RefreshController::make();

  // Lookups in the current groups: null when absent.
  Json tab(const char* key) const;
  Json product(const char* key) const;
  Json payment(const char* key) const;
};

namespace ProductAction {
inline constexpr ui::ActionType<> pullToRefresh{"ProductAction.pullToRefresh"};
inline constexpr ui::ActionType<bool> netIsBuying{"ProductAction.netIsBuying"};
inline constexpr ui::ActionType<Json> selectTab{"ProductAction.selectTab"};
inline constexpr ui::ActionType<int> selectProduct{"ProductAction.selectProduct"};
inline constexpr ui::ActionType<int> selectPayment{"ProductAction.selectPayment"};
inline constexpr ui::ActionType<> tapBuyButton{"ProductAction.tapBuyButton"};
inline constexpr ui::ActionType<> tapPaymentQuestion{"ProductAction.tapPaymentQuestion"};
inline constexpr ui::ActionType<Json> tapPrivilegeIcon{"ProductAction.tapPrivilegeIcon"};
// The page reads the user again (what updateUi comes to, however it arrived).
inline constexpr ui::ActionType<> reread{"ProductAction.reread"};
}  // namespace ProductAction

// The price on the buy button: price_current × the method's discount_rate
// (none: 1), rounded to cents, without trailing zeros.
std::string getFinalPrice(const ProductState& state);
// A number as the price on a card ("30", "12.345"); empty for no number.
std::string priceText(const Json& value);
// The pure steps of the reducer.
ProductState reduceSelectTab(ProductState s, const Json& index);
// What the page shows of the app data; nullopt when nothing changed.
std::optional<ProductState> reduceProductData(const ProductState& s, const shell::AppDataSnapshot& data);

class ProductHomePage {
 public:
  static std::shared_ptr<const ui::PageDef<ProductState>> def();
  static ui::PagePtr make(const Json& params);
};

// The view (product_home_view.cpp).
ui::Element productHomeView(const ProductState& s, const ui::Context<ProductState>& ctx,
                            ui::ViewService<ProductState>& views);

}  // namespace zvk::screens::product
