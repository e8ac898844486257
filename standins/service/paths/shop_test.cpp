// The plan shop: redemption, every order variant, payment through the pay page, bills.
#include <gtest/gtest.h>

#include <cmath>

#include "service/paths/path_test_support.h"

namespace zvk::standins {
namespace {

using testing::call;

TEST(ShopPaths, RedemptionAddsTimeOnceAndAnswersTheAppData) {
  DemoApi api;
  // Fetches the app data anew at each call, so it shows what the account really holds and not what
  // the redemption answered.
  const auto vip = [&] { return call(api, "GET", "/user/app")["data"]["user_data"]["vip_time_seconds"].get<std::int64_t>(); };
  const auto before = vip();
  struct Case {
    const char* code;
    int answer;
    std::int64_t addedDays;
  };
  // addedDays is the running total since the start, not the gain of one case: it stays at 30
  // through the three refusals and reaches 37 with the second code.
  const Case cases[] = {{"ZVKDEMO30DAYS", 0, 30}, {"ZVKDEMO30DAYS", 40012, 30}, {"NOSUCHCODE00", 40011, 30},
                        {"", 40011, 30},           {"ZVKDEMO07DAYS", 0, 37}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const Json answer = call(api, "POST", "/user/redeem/use", {{"redeem_code", c.code}});
    EXPECT_EQ(answer["code"], c.answer);
    if (c.answer == 0) {
      EXPECT_EQ(answer["data"]["user_data"]["vip_time_seconds"], before + c.addedDays * 86400);
      // The card's text follows the time held.
      EXPECT_EQ(answer["data"]["user_data"]["vip_time_text"],
                "会员剩余 " + std::to_string((before + c.addedDays * 86400) / 86400) + " 天");
    }
    // Checked for refused codes too, which must leave the time as it was.
    EXPECT_EQ(vip(), before + c.addedDays * 86400);
  }
}

TEST(ShopPaths, OrdersInEveryVariantAndPaidOnceThePayPageOpened) {
  DemoApi api;
  api.setRoots("http://127.0.0.1:1001", "https://127.0.0.1:1002");
  const auto other = api.accounts().add({.email = "second@example.com"});
  struct Case {
    Json method;
    int code;
    Json fields;  // the answer's data fields the client reads (the order number aside)
  };
  const Json pay = "http://127.0.0.1:1001/pay/order?order_number=";
  // The method is sent as the text "2" once and as a number otherwise, since the handler takes
  // both. Method 42 stands for one that is not offered.
  const Case cases[] = {
      {"2", 0, {{"jump_type", "OUT_APP_WEB_URL"}, {"pay_in_minutes", 15}}},
      {3, 0, {{"jump_type", "OUT_APP_WEB_URL"}, {"force_mobile", true}, {"pay_in_minutes", 10}, {"qr_embed_name", "wechat"}}},
      {4, 0, {{"jump_type", "IN_APP_WEB_URL"}}},
      {5, 0, {{"jump_type", "COPY_TEXT"}, {"pay_in_minutes", 15}}},
      {6, 0, {{"jump_type", "OUT_APP_WEB_URL"}}},
      {7, 0, {{"jump_type", "OUT_APP_WEB_URL"}, {"jump_target", "javascript:alert(1)"}, {"pay_in_minutes", 15}}},
      {9, 0, {{"jump_type", "OUT_APP_WEB_URL"}, {"pay_in_minutes", 61}}},
      {42, 40021, nullptr},
  };
  std::string browserOrder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method.dump());
    const Json answer = call(api, "POST", "/user/order/create", {{"product_id", "101"}, {"payment_method_id", c.method}});
    EXPECT_EQ(answer["code"], c.code);
    if (c.code != 0) continue;
    Json data = answer["data"];
    // Method 6 is the variant whose answer has no order object, so there is no number to compare.
    const bool numbered = c.method != 6;
    EXPECT_EQ(data.contains("order"), numbered);
    const std::string number = numbered ? data["order"]["order_number"].get<std::string>() : "";
    // Method 7 lists its own jump_target among the fields, which exempts it from the pay address
    // check.
    if (numbered && !c.fields.contains("jump_target")) {
      EXPECT_EQ(data["jump_target"], pay.get<std::string>() + number);
    }
    // Kept for the payment steps below; this order is still unpaid at that point.
    if (c.method == "2") browserOrder = number;
    for (const auto& [key, value] : c.fields.items()) {
      EXPECT_EQ(data[key], value) << key;
    }
    // Optional fields must be missing altogether when a variant does not list them, not merely
    // null.
    for (const char* key : {"force_mobile", "pay_in_minutes", "qr_embed_name"})
      if (!c.fields.contains(key)) {
        EXPECT_FALSE(data.contains(key)) << key;
      }
  }
  EXPECT_EQ(call(api, "POST", "/user/order/create", {{"product_id", 999}, {"payment_method_id", 2}})["code"], 40020);

  // Balance: paid at once, with code 0 or (method 8) another code beside the mark.
  for (const auto& [method, code] : {std::pair{1, 0}, std::pair{8, 30031}}) {
    const Json answer = call(api, "POST", "/user/order/create", {{"product_id", 201}, {"payment_method_id", method}});
    EXPECT_EQ(answer["code"], code);
    EXPECT_EQ(answer["exception_data"]["is_balance_bought"], true);
  }

  const auto detail = [&](const std::string& token) {
    return call(api, "GET", "/user/order/detail", {{"order_number", browserOrder}}, token);
  };
  EXPECT_EQ(detail("")["data"]["time_pay_succeed"], 0);
  EXPECT_EQ(detail(other)["code"], 40022) << "another account's order";
  // The starting point for the payment: from here on, only the opened page may change the time, by
  // the 30 days of plan 101.
  const auto vip = call(api, "GET", "/user/app")["data"]["user_data"]["vip_time_seconds"].get<std::int64_t>();
  const auto page = api.handle(testing::request("GET", "/pay/order", {{"order_number", browserOrder}}));
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.contentType, "text/html; charset=utf-8");
  EXPECT_GT(detail("")["data"]["time_pay_succeed"], 0);
  EXPECT_EQ(call(api, "GET", "/user/app")["data"]["user_data"]["vip_time_seconds"], vip + 30 * 86400);
  // The second opening finds paidAt already set, so the total must stay at one purchase.
  api.handle(testing::request("GET", "/pay/order", {{"order_number", browserOrder}}));
  EXPECT_EQ(call(api, "GET", "/user/app")["data"]["user_data"]["vip_time_seconds"], vip + 30 * 86400) << "paid once";
  EXPECT_EQ(api.handle(testing::request("GET", "/pay/order", {{"order_number", "nope"}})).status, 404);
}

// The plans as a shop sells them: prices in cents, and the label of the best
// value on the plan that costs least per day.
TEST(ShopPaths, PlansHavePricesInCentsAndTheBestValueIsTheCheapestPerDay) {
  const Json groups = call(DemoApi(), "GET", "/user/app")["data"]["product_group_list"];
  for (const auto& group : groups) {
    std::string cheapest;
    double least = 1e9;
    for (const auto& plan : group["product_list"]) {
      const double price = plan["price_current"].get<double>();
      // A price of 25.50 gives 2550 and passes; 25.505 would give 2550.5, half a cent off. The
      // tolerance only absorbs floating-point rounding.
      EXPECT_NEAR(price * 100, std::round(price * 100), 1e-6) << plan["name"];
      const double perDay = price / plan["contain_vip_days"].get<double>();
      // The strict comparison keeps the earlier plan when two cost the same per day.
      if (perDay < least) least = perDay, cheapest = plan["name"];
    }
    for (const auto& plan : group["product_list"])
      EXPECT_EQ(plan["discount_text"] == "最划算", plan["name"] == cheapest) << plan["name"];
  }
}

TEST(ShopPaths, FortyFiveBillsInPagesWithASummary) {
  const DemoApi api;
  std::size_t seen = 0;
  // Offset 40 leaves a short last page of 5, and offset 45 is just past the end: no rows, yet the
  // total is still 45.
  for (const auto& [offset, rows] : {std::pair{0, 20u}, std::pair{20, 20u}, std::pair{40, 5u}, std::pair{45, 0u}}) {
    const Json data = call(api, "GET", "/user/bill/list", {{"offset", std::to_string(offset)}, {"limit", "20"}})["data"];
    EXPECT_EQ(data["total"], 45);
    EXPECT_EQ(data["rows"].size(), rows) << offset;
    EXPECT_EQ(data["summary"]["data_is_new"], true);
    seen += data["rows"].size();
    for (const auto& row : data["rows"])
      for (const char* key : {"title", "vip_time_change_text", "vip_time_change", "time_insert_text", "description", "order_id_text"})
        EXPECT_TRUE(row.contains(key)) << key;
  }
  EXPECT_EQ(seen, 45u);
}

// What an account buys or redeems is on top of its own bill list, and on no
// other account's.
TEST(ShopPaths, PurchasesAndRedemptionsAddBillRowsNewestFirst) {
  DemoApi api;
  // A new account starts without the made-up history, so each row counted below comes from this
  // test's own calls.
  const auto fresh = api.accounts().add({.email = "fresh@example.com"});
  const auto bills = [&](const std::string& token) {
    return call(api, "GET", "/user/bill/list", {{"offset", "0"}, {"limit", "20"}}, token)["data"];
  };
  ASSERT_EQ(bills(fresh)["total"], 0);
  ASSERT_EQ(call(api, "POST", "/user/redeem/use", {{"redeem_code", "ZVKDEMO07DAYS"}}, fresh)["code"], 0);
  const Json bought = call(api, "POST", "/user/order/create", {{"product_id", 201}, {"payment_method_id", 1}}, fresh);
  ASSERT_EQ(bought["code"], 0);
  const Json waiting = call(api, "POST", "/user/order/create", {{"product_id", 101}, {"payment_method_id", 2}}, fresh);
  // The two are the redemption and the balance purchase; the browser order gets its row when its
  // pay page is opened.
  EXPECT_EQ(bills(fresh)["total"], 2) << "an order not paid yet is no bill";
  const std::string number = waiting["data"]["order"]["order_number"];
  api.handle(testing::request("GET", "/pay/order", {{"order_number", number}}));

  const Json data = bills(fresh);
  ASSERT_EQ(data["total"], 3);
  const Json& rows = data["rows"];
  // The browser order was created last and paid last, so its row is on top; its number tells it
  // from the balance purchase, which has the same title.
  EXPECT_EQ(rows[0]["title"], "购买套餐");
  EXPECT_EQ(rows[0]["order_id_text"], "订单号: " + number);
  EXPECT_EQ(rows[1]["title"], "购买套餐");
  EXPECT_EQ(rows[2]["title"], "兑换码");
  EXPECT_EQ(rows[2]["vip_time_change_text"], "+7天");
  EXPECT_EQ(rows[2]["vip_time_change"], 7 * 86400);
  for (const auto& row : rows) EXPECT_FALSE(row["time_insert_text"].get<std::string>().empty());
  // The demo account still has just its generated rows, so nothing above reached its list.
  EXPECT_EQ(bills(api.demoToken())["total"], 45) << "the demo account's list is its own";
}

}  // namespace
}  // namespace zvk::standins
