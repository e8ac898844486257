// The plan page: the price on the buy button, the tab switch, what it shows
// of hostile plan records, and every order answer the stand-in service gives
// (balance, browser, QR code, no number, bad links, a refusal), and a page
// closed while its order is created.
#include <gtest/gtest.h>

#include "screens/product/product_home_page.h"
#include "screens/user/shop_test_support.h"
#include "shell/global.h"

namespace zvk::screens::product {
namespace {

using testing::ScreenHarness;
using testing::ShopStandinTest;
using ui::Finder;

Json method(Json id, std::string name, Json rate = nullptr) {
  Json m{{"payment_method_id", std::move(id)}, {"name", std::move(name)}};
  if (!rate.is_null()) m["discount_rate"] = std::move(rate);
  return m;
}

Json plan(Json id, Json price, std::vector<Json> methods) {
  return Json{{"product_id", std::move(id)}, {"name", "月卡"}, {"price_current", std::move(price)},
              {"payment_method_list", Json(std::move(methods))}};
}

Json group(std::string name, std::vector<Json> plans) {
  return Json{{"level_name", std::move(name)}, {"product_list", Json(std::move(plans))}};
}

TEST(PlanPrice, TheBuyButtonPrice) {
  struct Case {
    const char* what;
    Json groups;
    int payment;
    const char* price;
  };
  const Case cases[] = {
      {"30 × 0.85", Json::array({group("A", {plan(1, 30, {method(1, "m", 0.85)})})}), 0, "25.5"},
      {"30 × 1", Json::array({group("A", {plan(1, 30, {method(1, "m", 1)})})}), 0, "30"},
      {"12.345 × 1", Json::array({group("A", {plan(1, 12.345, {method(1, "m", 1)})})}), 0, "12.35"},
      {"10 × 0.99", Json::array({group("A", {plan(1, 10, {method(1, "m", 0.99)})})}), 0, "9.9"},
      {"no rate: no discount", Json::array({group("A", {plan(1, 30, {method(1, "m")})})}), 0, "30"},
      {"a rate as text", Json::array({group("A", {plan(1, 30, {method(1, "m", "0.5")})})}), 0, "15"},
      {"a price as text", Json::array({group("A", {plan(1, "20", {method(1, "m", 1)})})}), 0, "20"},
      {"a price missing", Json::array({group("A", {plan(1, nullptr, {method(1, "m", 1)})})}), 0, "0"},
      {"a method out of range takes the first", Json::array({group("A", {plan(1, 30, {method(1, "m", 0.5)})})}), 3, "15"},
      {"no methods: the plan's own price", Json::array({group("A", {plan(1, 12.345, {})})}), 0, "12.345"},
      {"no plan", Json::array(), 0, "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProductState s;
    s.currentGroups = std::make_shared<const Json>(c.groups);
    s.paymentIndex = c.payment;
    EXPECT_EQ(getFinalPrice(s), c.price);
  }
}

TEST(PlanPage, SelectTabClampsThePlanAndResetsThePayment) {
  const Json groups = Json::array({group("A", {plan(1, 1, {}), plan(2, 1, {}), plan(3, 1, {})}),
                                   group("B", {plan(4, 1, {})}), Json("not a group"), group("D", {})});
  struct Case {
    Json tab;
    int productBefore;
    int tab_;
    int product;
  };
  const Case cases[] = {{0, 2, 0, 2}, {1, 2, 1, 0}, {2, 2, 2, 0}, {3, 1, 3, 0}, {9, 2, 9, 0}, {"1", 2, 0, 2}, {-1, 1, -1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tab.dump());
    ProductState s;
    s.productGroupList = groups;
    s.productIndex = c.productBefore;
    s.paymentIndex = 2;
    const ProductState next = reduceSelectTab(s, c.tab);
    EXPECT_EQ(next.tabIndex, c.tab_);
    EXPECT_EQ(next.productIndex, c.product);
    EXPECT_EQ(next.paymentIndex, 0);
  }
}

TEST(PlanPage, APullRefreshesTheAccountAndThePlansOnly) {
  ScreenHarness h;
  shell::Global::productGroupList = Json::array({group("基础", {plan(3, 1, {})})});
  h.setUser(Json{{"email", "demo@example.com"}});
  h.open("/product/home");
  const auto before = h.dataUpdateFields().size();
  h.d().pullToRefresh(Finder::key("product_list"));
  ASSERT_EQ(h.dataUpdateFields().size(), before + 1);
  EXPECT_EQ(h.dataUpdateFields().back(), "user_data,product_group_list");
  EXPECT_TRUE(h.dataUpdates().back()) << "forced";
}

TEST(PlanPage, ShowsHostileRecordsAsTheyAre) {
  ScreenHarness h;
  Json hostile = plan(1, "abc", {});
  hostile["name"] = "<b>月卡</b><script>alert(1)</script>";
  hostile["promote_text"] = "<img src=x onerror=alert(1)>";
  hostile["image_url_background"] = "../../secret";
  Json privileged = group("高级", {hostile, plan(2, 5, {method(1, "网银", nullptr)})});
  privileged["privilege_list"] = Json::array({Json{{"name", "<i>全部线路</i>"}, {"image_url", "../x"}}});
  h.setProductGroups(Json::array({group("基础", {plan(3, 1, {})}), privileged}));
  h.setUser(Json{{"email", "demo@example.com"}, {"product_buy_text", "购买套餐"}});
  h.open("/product/home");
  // Two groups: the page opens on the second.
  EXPECT_TRUE(h.d().exists(Finder::text("高级(2)")));
  EXPECT_TRUE(h.d().exists(Finder::text("<b>月卡</b><script>alert(1)</script> ")));
  EXPECT_TRUE(h.d().exists(Finder::text("<img src=x onerror=alert(1)>")));
  EXPECT_TRUE(h.d().exists(Finder::text("<i>全部线路</i>")));
  EXPECT_TRUE(h.d().exists(Finder::text("VIP特权(1)")));
  const std::string dump = h.d().dump();
  EXPECT_EQ(dump.find("secret"), std::string::npos) << "a path is no picture name";
  EXPECT_EQ(dump.find("../x"), std::string::npos);
  // A price that is no number reads as none; no methods: the empty line and an inert button.
  EXPECT_TRUE(h.d().exists(Finder::text("￥元")));
  EXPECT_TRUE(h.d().exists(Finder::text("— 此套餐暂无支付方式 —")));
  EXPECT_TRUE(h.d().exists(Finder::text("立即购买 (￥0元)")));
  EXPECT_ANY_THROW(h.d().tap(Finder::text("立即购买 (￥0元)"))) << "nothing takes the tap";
  // One method: the header without a count.
  h.d().swipeToPage(Finder::key("plan_pager"), 1);
  EXPECT_TRUE(h.d().exists(Finder::text("选择支付方式")));
  EXPECT_TRUE(h.d().exists(Finder::text("立即购买 (￥5元)")));
}

class PlanOrders : public ShopStandinTest {};

TEST_F(PlanOrders, EachOrderAnswerTakesItsRoad) {
  const std::string pay = service_->plainRoot() + "/pay/order?order_number=";
  struct Case {
    int methodId;
    const char* what;
    std::vector<std::string> shows;
    bool opened;  // the pay page's link reached the browser
    std::vector<std::string> toasts;
  };
  const Case cases[] = {
      {1, "balance", {"支付成功！", "已使用余额支付成功"}, false, {"已使用余额支付成功"}},
      {8, "balance with a non-zero code", {"支付成功！"}, false, {"已使用余额支付成功"}},
      {2, "in the browser", {"支付中", "15:00", "请稍候，正在查询支付状态..", "未打开支付页面？重新打开"}, true, {"订单创建成功"}},
      {3, "QR code", {"支付中", "10:00", "手机支付宝扫一扫，完成支付"}, false, {"订单创建成功"}},
      {4, "in-app link: the browser", {"15:00"}, true, {"订单创建成功", "将通过系统默认浏览器打开支付链接.."}},
      {5, "copy text: not opened", {"15:00"}, false, {"订单创建成功"}},
      {6, "no order number", {}, false, {"订单创建成功", "创建订单失败，订单号为空"}},
      {7, "a javascript: link", {"15:00"}, false, {"订单创建成功", "支付链接唤起失败: javascript:alert(1)"}},
      {9, "61 minutes", {"1:01:00"}, true, {"订单创建成功"}},
      {77, "refused", {}, false, {"支付方式不可用"}},
  };
  ScreenHarness h;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    freshRow(h);
    h.setProductGroups(Json::array({group("A", {plan(201, 30, {method(c.methodId, "方式")})})}));
    h.open("/product/home");
    service_->clearReceived();
    h.d().tap(Finder::key("buy_button"));
    ASSERT_TRUE(waitFor(h, [&] { return !h.d().exists(Finder::ofKind(ui::Kind::Progress)); }));
    ASSERT_TRUE(waitFor(h, [&] { return !h.toasts().empty() || h.d().nav().depth() > 1; }));
    h.d().pump();
    for (const auto& t : c.shows) EXPECT_TRUE(h.d().exists(Finder::text(t))) << t;
    EXPECT_EQ(h.toasts(), c.toasts);
    const auto links = h.openedLinks();
    EXPECT_EQ(!links.empty(), c.opened);
    if (c.opened) EXPECT_TRUE(links.front().starts_with(pay)) << links.front();
    if (c.methodId == 3) EXPECT_TRUE(h.d().exists(Finder::key("paying_qr")));
    if (c.methodId == 1) EXPECT_EQ(h.dataUpdates(), std::vector<bool>{true}) << "the account is refreshed";
  }
  // The balance's "返回" leaves the plan page too.
  freshRow(h);
  h.setProductGroups(Json::array({group("A", {plan(201, 30, {method(1, "余额")})})}));
  h.open("/home/scaffold");
  h.d().nav().jump("/product/home");
  h.d().pump();
  h.d().tap(Finder::key("buy_button"));
  ASSERT_TRUE(waitFor(h, [&] { return h.d().exists(Finder::text("支付成功！")); }));
  h.d().tap(Finder::text("返回"));
  EXPECT_EQ(h.d().nav().topPath(), "/home/scaffold");
  EXPECT_EQ(h.d().nav().depth(), 1u);
}

TEST_F(PlanOrders, APageClosedDuringItsOrderDropsTheAnswer) {
  ScreenHarness h;
  freshRow(h);
  h.setProductGroups(Json::array({group("A", {plan(201, 30, {method(2, "浏览器")})})}));
  service_->setFault("/user/order/create", *standins::Fault::parse("slow:300"));
  h.open("/home/scaffold");
  h.d().nav().jump("/product/home");
  h.d().pump();
  service_->clearReceived();
  h.d().tap(Finder::key("buy_button"));
  h.d().back();
  ASSERT_EQ(h.d().nav().topPath(), "/home/scaffold");
  ASSERT_TRUE(waitFor(h, [&] { return !h.toasts().empty(); })) << "the API client's toast of the answer";
  h.d().advance(std::chrono::milliseconds(100));
  EXPECT_EQ(h.d().nav().depth(), 1u) << "no paying dialog";
  EXPECT_TRUE(h.openedLinks().empty());
  service_->clearFaults();
}

}  // namespace
}  // namespace zvk::screens::product
