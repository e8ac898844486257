#include "screens/product/product_home_page.h"

#include <cmath>
#include <cstdio>

#include "api/api.h"
#include "api/global_data/data_update_policy.h"
#include "core/log/logger.h"
#include "core/util/json_fields.h"
#include "screens/product/paying_page.h"
#include "screens/user/user_info_component.h"
#include "shell/app_data_store.h"
#include "shell/global.h"
#include "shell/home/scaffold_actions.h"
#include "shell/routes/navigation.h"
#include "shell/shell_services.h"
#include "shell/theme.h"
#include "shell/tools.h"
#include "shell/widgets/dialogs.h"
#include "ui/element/widgets.h"

namespace zvk::screens::product {

using namespace ui;
using Ctx = Context<ProductState>;
namespace A = ProductAction;

namespace {

core::Logger& log() { return core::Logger::get("/product/home/effect"); }

const Json& at(const Json& list, int index) {
  static const Json none;
  if (!list.is_array() || index < 0 || static_cast<std::size_t>(index) >= list.size()) return none;
  return list[static_cast<std::size_t>(index)];
}

const Json& listOf(const Json& map, const char* key) {
  static const Json none;
  const Json& v = core::field::member(map, key);
  return v.is_array() && !v.empty() ? v : none;
}

std::string decimalText(double v) {
  if (std::floor(v) == v && std::abs(v) < 1e15) return std::to_string(static_cast<long long>(v));
  char text[64];
  std::snprintf(text, sizeof text, "%.15g", v);
  return text;
}

}  // namespace

Json ProductState::tab(const char* key) const {
  return core::field::member(at(*currentGroups, tabIndex), key);
}

Json ProductState::product(const char* key) const {
  return core::field::member(at(listOf(at(*currentGroups, tabIndex), "product_list"), productIndex), key);
}

Json ProductState::payment(const char* key) const {
  const Json& plan = at(listOf(at(*currentGroups, tabIndex), "product_list"), productIndex);
  return core::field::member(at(listOf(plan, "payment_method_list"), paymentIndex), key);
}

std::string getFinalPrice(const ProductState& s) {
  const Json& plan = at(listOf(at(*s.currentGroups, s.tabIndex), "product_list"), s.productIndex);
  const Json& methods = core::field::member(plan, "payment_method_list");
  const double price = core::field::number(plan, "price_current").value_or(0);
  if (!methods.is_array() || methods.empty()) return plan.is_null() ? std::string("0") : decimalText(price);
  const std::size_t index = s.paymentIndex >= 0 && static_cast<std::size_t>(s.paymentIndex) < methods.size()
                                ? static_cast<std::size_t>(s.paymentIndex)
                                : 0;
  // A method without a rate takes no discount.
  const double rate = core::field::number(methods[index], "discount_rate").value_or(1);
  const double x = price * rate * 100;
  // Half away from zero; the nudge keeps 1234.4999999 (12.345 × 100) on the side it was written on.
  const long long c = std::llround(x + std::copysign(1e-7, x));
  char text[64];
  if (c % 100 == 0) {
    std::snprintf(text, sizeof text, "%lld", c / 100);
  } else if (c % 10 != 0) {
    std::snprintf(text, sizeof text, "%s%lld.%02lld", c < 0 ? "-" : "", std::llabs(c) / 100, std::llabs(c) % 100);
  } else {
    std::snprintf(text, sizeof text, "%s%lld.%lld", c < 0 ? "-" : "", std::llabs(c) / 100, (std::llabs(c) % 100) / 10);
  }
  return text;
}

std::string priceText(const Json& value) {
  const auto n = core::field::number(Json{{"v", value}}, "v");
  return n ? decimalText(*n) : std::string();
}

ProductState reduceSelectTab(ProductState s, const Json& index) {
  s.tabIndex = index.is_number_integer() ? index.get<int>() : 0;
  const Json& group = at(s.productGroupList, s.tabIndex);
  const Json& plans = core::field::member(group, "product_list");
  const int count = plans.is_array() ? static_cast<int>(plans.size()) : 0;
  if (count == 0) {
    s.productIndex = 0;
  } else if (s.productIndex >= count) {
    s.productIndex = count - 1;
  }
  s.paymentIndex = 0;
  return s;
}

namespace {

void showPaymentExplanation(const Ctx& ctx, bool withFeedback) {
  auto* runtime = ctx.runtime();
  if (!runtime || !ctx.mounted()) return;
  auto* nav = ctx.navigator();
  shell::NoticeDialogOptions o;
  o.dialogType = shell::DialogType::noHeader;
  o.body = shell::StaticDialog::titleAndBody("支付说明", core::field::text(shell::Global::imageTextData, "payment_explain_text"), 13,
                                             runtime);
  shell::YesNoOptions no;
  if (withFeedback) {
    no.textNo = "问题反馈";
    no.onPressedNo = [nav] {
      shell::RouteNavigator::back(nav);
      shell::RouteNavigator::jump(nav, "/user/feedback?feedback_type=PAYMENT_PROBLEM");
    };
  }
  o.btnOk = shell::StaticDialog::yesNoButton("我知道了", nav, [nav] { shell::RouteNavigator::back(nav); }, std::move(no),
                                             runtime);
  shell::NoticeDialog(*runtime, std::move(o)).show();
}

void showPrivilege(const Ctx& ctx, const Json& record) {
  auto* runtime = ctx.runtime();
  if (!runtime || !ctx.mounted()) return;
  shell::NoticeDialogOptions o;
  o.dialogType = shell::DialogType::noHeader;
  o.animation = "slideDown";
  o.body = shell::StaticDialog::titleAndBody(core::field::text(record, "name"), core::field::text(record, "description"), 14, runtime);
  o.btnOkText = "我知道了";
  shell::NoticeDialog(*runtime, std::move(o)).show();
}

// Leaves the plan page once the success was read: the dialog, then the page.
std::function<void()> backTwice(RouteNavigator* nav) {
  return [nav] {
    shell::RouteNavigator::back(nav);
    shell::RouteNavigator::back(nav);
  };
}

void balanceBought(const Ctx& ctx, const std::string& message) {
  api::DataUpdatePolicy::markExpiredByPermissionUpdate();
  shell::ShellServices::startUpdateGlobalData(ctx.runtime(), true);
  auto* runtime = ctx.runtime();
  shell::NoticeDialogOptions o;
  o.customHeader = shell::StaticDialog::diyHead("check", "GREEN");
  o.headerAnimationLoop = false;
  o.body = shell::StaticDialog::titleAndBody("支付成功！", message, 14, runtime);
  o.btnOk = shell::StaticDialog::yesNoButton("返回", ctx.navigator(), backTwice(ctx.navigator()), {}, runtime);
  shell::NoticeDialog(*runtime, std::move(o)).show();
}

void showPayingDialog(const Ctx& ctx, const PayingParams& params, bool mobile) {
  if (!ctx.mounted()) return;
  auto* nav = ctx.navigator();
  PayingButtons buttons;
  auto close = [nav](Runtime*) { shell::RouteNavigator::back(nav); };
  if (mobile) {
    buttons.main = {"前往支付", [link = params.jumpTarget](Runtime* runtime) {
                      if (!runtime) return;
                      runtime->spawn([](std::string url) -> Task<void> {
                        if (!co_await shell::Tools::safeOpenUrl(url)) shell::Tools::showToast("支付链接唤起失败: " + url);
                      }(link), "paying.open");
                    }};
    buttons.second = {"关闭", close};
  } else {
    buttons.main = {"关闭", close};
    buttons.second = {"支付遇到问题", [ctx](Runtime*) { showPaymentExplanation(ctx, true); }};
  }
  nav->showDialog(ProductPayingPage::makeDialog(params, std::move(buttons)),
                  {.dismissOnTouchOutside = false, .dismissOnBack = false, .animation = "slideUp"});
}

Task<void> buy(Ctx ctx) {
  ctx.dispatch(A::netIsBuying(true));
  const ProductState s = ctx.state();
  api::RequestOptions options;
  options.params = Json{{"product_id", s.product("product_id")}, {"payment_method_id", s.payment("payment_method_id")}};
  const Json answer = co_await api::Api::invokeRequest("POST", "/user/order/create", std::move(options));
  ctx.dispatch(A::netIsBuying(false));
  if (!ctx.mounted()) co_return;
  if (core::field::isTrue(core::field::member(answer, "exception_data"), "is_balance_bought")) {
    balanceBought(ctx, core::field::text(answer, "message"));
    co_return;
  }
  if (!api::Api::isResponseOk(answer)) co_return;
  const Json& data = core::field::member(answer, "data");
  const std::string number = core::field::text(core::field::member(data, "order"), "order_number");
  if (number.empty()) {
    shell::Tools::showToast("创建订单失败，订单号为空");
    co_return;
  }
  const std::string link = core::field::text(data, "jump_target");
  const bool qrMode = core::field::isTrue(data, "force_mobile");
  PayingParams params{.orderNumber = number,
                      .payInMinutes = core::field::integer(data, "pay_in_minutes", 15),
                      .jumpTarget = link,
                      .qrcodeTarget = qrMode ? link : std::string(),
                      .qrEmbedName = core::field::text(data, "qr_embed_name")};
  showPayingDialog(ctx, params, qrMode);
  if (qrMode) co_return;
  const std::string type = core::field::text(data, "jump_type");
  if (type == "IN_APP_WEB_URL") shell::Tools::showToast("将通过系统默认浏览器打开支付链接..");
  if (type == "IN_APP_WEB_URL" || type == "OUT_APP_WEB_URL") {
    // Only an http(s) link with a host opens; anything else counts as a failed open.
    if (!co_await shell::Tools::safeOpenUrl(link)) shell::Tools::showToast("支付链接唤起失败: " + link);
  } else {
    log().log("不支持的支付跳转类型: " + type);
  }
}

}  // namespace

std::optional<ProductState> reduceProductData(const ProductState& s, const shell::AppDataSnapshot& data) {
  const Json user = data.user.is_object() ? data.user : Json::object();
  const std::string serverTime = data.imageText("server_time");
  const bool productEntry = data.flag("global_entry_product");
  const std::string shortAddress = data.link("short");
  if (s.currentGroups == data.productGroups && s.user == user && s.serverTime == serverTime &&
      s.productEntry == productEntry && s.shortAddress == shortAddress) {
    return std::nullopt;
  }
  ProductState next = s;
  next.currentGroups = data.productGroups;
  next.user = user;
  next.serverTime = serverTime;
  next.productEntry = productEntry;
  next.shortAddress = shortAddress;
  return next;
}

std::shared_ptr<const PageDef<ProductState>> ProductHomePage::def() {
  static const auto d = [] {
    auto def = std::make_shared<PageDef<ProductState>>();
    def->initState = [](const Json&) {
      ProductState s;
      // The tab row stays as the page opened; the store feeds the rest.
      const auto& data = shell::AppDataStore::shared()->state();
      s.productGroupList = *data.productGroups;
      if (auto fed = reduceProductData(s, data)) s = std::move(*fed);
      s.showRawPassword = UserInfoState::storedShowRawPassword();
      s.tabIndex = s.productGroupList.size() >= 2 ? 1 : 0;
      for (std::size_t i = 0; i < s.productGroupList.size(); ++i) {
        s.productPageControllers.push_back(PageController::make(0));
      }
      return s;
    };
    def->slot<UserInfoState>(
        "userInfoComponent",
        {[](const ProductState& s) {
           return UserInfoState{.showRawPassword = s.showRawPassword,
                                .user = s.user,
                                .from = kFromProductHome,
                                .productEntry = s.productEntry,
                                .shortAddress = s.shortAddress,
                                .redeemCodeController = s.redeemCodeController};
         },
         [](ProductState& s, const UserInfoState& card) {
           s.user = card.user;
           s.showRawPassword = card.showRawPassword;
           if (card.redeemCodeController) s.redeemCodeController = card.redeemCodeController;
         }},
        userInfoComponent());
    def->connect(shell::AppDataStore::shared(), reduceProductData);
    def->reducer.on(A::netIsBuying,
            [](ProductState s, bool b) {
              s.netIsBuying = b;
              return s;
            })
        .on(A::selectPayment,
            [](ProductState s, int i) {
              s.paymentIndex = i;
              return s;
            })
        .on(A::selectProduct,
            [](ProductState s, int i) {
              s.productIndex = i;
              s.paymentIndex = 0;
              return s;
            })
        .on(A::selectTab, reduceSelectTab);
    def->effect
        // Broadcast (to effects only) or dispatched: the page reads the user again.
        .consume(shell::ProductAction::updateUi, [](const Ctx& ctx) { ctx.dispatch(A::reread()); })
        .consume(A::reread, [](const Ctx&) { shell::AppDataStore::shared()->refresh(); })
        .consume(A::pullToRefresh,
                 [](const Ctx& ctx) {
                   log().log("_onPullToRefreshAction");
                   shell::ShellServices::startUpdateGlobalData(ctx.runtime(), true, "user_data,product_group_list");
                   shell::AppDataStore::shared()->refresh();
                   ctx.state().refreshController->refreshCompleted();
                 })
        .on(A::tapBuyButton,
            [](Ctx ctx) -> Task<void> {
              if (ctx.state().netIsBuying) co_return;
              co_await buy(std::move(ctx));
            })
        .consume(A::tapPaymentQuestion, [](const Ctx& ctx) { showPaymentExplanation(ctx, false); })
        .consume(A::tapPrivilegeIcon, [](const Json& record, const Ctx& ctx) { showPrivilege(ctx, record); });
    def->view = productHomeView;
    return def;
  }();
  return d;
}

PagePtr ProductHomePage::make(const Json& params) { return pageFactory<ProductState>(def())(params); }

}  // namespace zvk::screens::product
