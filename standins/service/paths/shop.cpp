// The plan shop: redemption codes, orders with the stand-in's pay page, and
// the benefit records (bills).
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "core/util/local_time.h"
#include "service/paths/demo_app_data.h"
#include "service/paths/path_table.h"
#include "service/paths/request_values.h"

namespace zvk::standins {

namespace {

// Rows of made-up history. billRow cycles through five kinds, so 45 rows hold nine of each, and
// the figures in billSummary count on that.
constexpr int kBillCount = 45;

// Name and days are copied from the plan when the order is created, so paying it later needs no
// second plan lookup.
struct Order {
  std::string token;  // the account that created it
  std::string productName;
  std::int64_t vipDays = 0;
  std::int64_t paidAt = 0;  // Unix seconds; 0 until the pay page was opened
};

// State the handlers share. The mutex guards every field below it, and no handler calls into the
// accounts while holding it.
struct Shop {
  std::mutex mutex;
  std::map<std::string, Order> orders;  // by order number
  std::set<std::string> usedCodes;
  int nextOrder = 1;
};

// The codes the demo hands out: each works once per service.
const std::map<std::string, std::int64_t>& redemptionCodes() {
  static const std::map<std::string, std::int64_t> codes = {{"ZVKDEMO30DAYS", 30}, {"ZVKDEMO07DAYS", 7}};
  return codes;
}

// Returns a copy of the first plan with this id in any group; nullopt makes the caller refuse the
// order.
std::optional<Json> findPlan(std::int64_t id) {
  for (const auto& group : demoPlanGroups())
    for (const auto& plan : group["product_list"])
      if (plan["product_id"] == id) return plan;
  return std::nullopt;
}

std::int64_t nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Local time to the minute, such as "2026-12-28 10:00", or empty when the conversion fails.
std::string localNowText() {
  const auto tm = core::localTime(static_cast<std::time_t>(nowSeconds()));
  if (!tm) return "";
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &*tm);
  return text;
}

// Bought or redeemed time: the card's text follows the seconds held, and the
// bill list gains the row on top.
void addVipDays(Account& account, std::int64_t days, const std::string& title, const std::string& description,
                const std::string& orderNumber = "") {
  // The seconds must be raised before the text is built from them. The text rounds down to whole
  // days: 100000 s held plus 7 days makes 704800 s, shown as 8 days.
  account.vipTimeSeconds += days * 86400;
  account.fields["vip_time_text"] = "会员剩余 " + std::to_string(account.vipTimeSeconds / 86400) + " 天";
  const Json row = {{"time_insert_text", localNowText()},
                    {"order_id_text", orderNumber.empty() ? "" : "订单号: " + orderNumber},
                    {"title", title},
                    {"vip_time_change_text", "+" + std::to_string(days) + "天"},
                    {"vip_time_change", days * 86400},
                    {"description", description}};
  // The bill list serves rows in stored order, so inserting at the front is what puts the newest
  // first.
  account.bills.insert(account.bills.begin(), row);
}

void addBoughtDays(Account& account, const std::string& productName, std::int64_t days, const std::string& number) {
  addVipDays(account, days, "购买套餐", "购买「" + productName + "」。", number);
}

// Builds a history row from its index alone, so a page asked for twice has the same rows.
Json billRow(int i) {
  char time[32];
  // Goes back one day per row and one month every 28 rows, which keeps the day between 1 and 28:
  // row 0 is 12-28, row 27 is 12-01, row 28 is 11-28 and row 44 is 11-12. The month would reach 0
  // at row 336, a limit for raising kBillCount.
  std::snprintf(time, sizeof time, "2026-%02d-%02d 10:%02d", 12 - i / 28, 28 - i % 28, i % 60);
  Json row = {{"time_insert_text", time}, {"order_id_text", ""}};
  // The text and the seconds of a row have to agree: "+3天" goes with 3 * 86400 = 259200.
  switch (i % 5) {
    case 0:
      row.update({{"title", "购买套餐"}, {"vip_time_change_text", "+30天"}, {"vip_time_change", 2592000},
                  {"description", "购买「基础月卡」，支付宝支付 ￥25.50。"}});
      row["order_id_text"] = "订单号: ZVK2026" + std::to_string(100000 + i);
      break;
    case 1:
      row.update({{"title", "邀请奖励"}, {"vip_time_change_text", "+3天"}, {"vip_time_change", 259200},
                  {"description", "好友 u***" + std::to_string(i) + "@example.com 通过你的邀请注册。"}});
      break;
    case 2:
      row.update({{"title", "兑换码"}, {"vip_time_change_text", "+7天"}, {"vip_time_change", 604800},
                  {"description", "使用兑换码 ZVK****DAYS。"}});
      break;
    case 3:
      row.update({{"title", "系统调整"}, {"vip_time_change_text", "-1天"}, {"vip_time_change", -86400},
                  {"description", "重复领取的签到奖励已扣回。"}});
      break;
    default:
      // A check-in earns traffic and no time, hence the empty text and the zero.
      row.update({{"title", "签到奖励"}, {"vip_time_change_text", ""}, {"vip_time_change", 0},
                  {"description", "签到获得 500 MB 流量。"}});
  }
  return row;
}

Json billSummary(const Account& account) {
  if (!account.history) {
    return Json{{"data_is_new", true},         {"text_count_check_in", "0 天"},   {"text_count_invite", "0 人"},
                {"text_total_time_check_in", "0 天"}, {"text_total_time_invite", "0 天"}, {"text_total_flow_check_in", "0 GB"}};
  }
  // Matches the generated rows: nine invitations of 3 days give 27 days, and nine check-ins of 500
  // MB give 4.5 GB but no time.
  return Json{{"data_is_new", true},         {"text_count_check_in", "9 天"},   {"text_count_invite", "9 人"},
              {"text_total_time_check_in", "0 天"}, {"text_total_time_invite", "27 天"}, {"text_total_flow_check_in", "4.5 GB"}};
}

// What POST "/user/order/create" answers for each payment method: the four the
// plans list, and further ids only tests send.
InnerAnswer orderAnswer(std::int64_t method, const std::string& number, const std::string& payUrl) {
  const Json order = {{"order_number", number}};
  auto ok = [](Json data) { return InnerAnswer{200, okBody(std::move(data), "订单创建成功")}; };
  // A balance payment has no jump and null data. The mark in exception_data says that it was paid,
  // even beside the non-zero code of method 8.
  auto balance = [](int code) {
    return InnerAnswer{200, Json{{"code", code}, {"message", "已使用余额支付成功"}, {"data", nullptr},
                                 {"exception_data", {{"is_balance_bought", true}}}}.dump()};
  };
  switch (method) {
    case 1: return balance(0);
    case 2: return ok({{"order", order}, {"jump_type", "OUT_APP_WEB_URL"}, {"jump_target", payUrl}, {"pay_in_minutes", 15}});
    case 3:
      return ok({{"order", order}, {"jump_type", "OUT_APP_WEB_URL"}, {"jump_target", payUrl}, {"force_mobile", true},
                 {"pay_in_minutes", 10}, {"qr_embed_name", "wechat"}});
    case 4: return ok({{"order", order}, {"jump_type", "IN_APP_WEB_URL"}, {"jump_target", payUrl}});
    case 5: return ok({{"order", order}, {"jump_type", "COPY_TEXT"}, {"jump_target", payUrl}, {"pay_in_minutes", 15}});
    // Leaves out the order object, so the number appears only inside the pay address.
    case 6: return ok({{"jump_type", "OUT_APP_WEB_URL"}, {"jump_target", payUrl}});
    case 7:
      return ok({{"order", order}, {"jump_type", "OUT_APP_WEB_URL"}, {"jump_target", "javascript:alert(1)"},
                 {"pay_in_minutes", 15}});
    case 8: return balance(30031);
    case 9: return ok({{"order", order}, {"jump_type", "OUT_APP_WEB_URL"}, {"jump_target", payUrl}, {"pay_in_minutes", 61}});
    default: return {200, refusalBody(40021, "支付方式不可用")};
  }
}

}  // namespace

void addShopPaths(PathTable& table, DemoApi& api) {
  // Each handler that needs it holds a copy of the pointer, which keeps the shop alive after this
  // function returns. The api is captured by reference and has to outlive the table.
  auto shop = std::make_shared<Shop>();

  table.add("POST", "/user/redeem/use", [&api, shop](const InnerRequest& r) -> InnerAnswer {
    const std::string code = textParam(r.params, "redeem_code");
    const auto it = redemptionCodes().find(code);
    if (it == redemptionCodes().end()) return {200, refusalBody(40011, "兑换码无效")};
    {
      std::lock_guard lock(shop->mutex);
      // insert tests and marks the code in one step under the lock, so of two requests at the same
      // moment only one goes on to add time. The code is then spent for every account.
      if (!shop->usedCodes.insert(code).second) return {200, refusalBody(40012, "兑换码已被使用")};
    }
    const auto days = it->second;
    const Account account = api.accounts().change(requestToken(r), [&](Account& a) {
      // Shows the first three and last four characters of the code, as in "ZVK****DAYS".
      addVipDays(a, days, "兑换码", "使用兑换码 " + code.substr(0, 3) + "****" + code.substr(code.size() - 4) + "。");
    });
    return {200, okBody(api.appData(account), "兑换成功，获得 " + std::to_string(days) + " 天会员时长")};
  });

  table.add("POST", "/user/order/create", [&api, shop](const InnerRequest& r) -> InnerAnswer {
    const auto plan = findPlan(intParam(r.params, "product_id").value_or(0));
    if (!plan) return {200, refusalBody(40020, "套餐不存在")};
    // A missing or unreadable method becomes 0, which orderAnswer refuses like any unknown one.
    const auto method = intParam(r.params, "payment_method_id").value_or(0);
    const Account account = api.accounts().forToken(requestToken(r));
    std::string number;
    {
      std::lock_guard lock(shop->mutex);
      char text[32];
      // Counting under the lock keeps the numbers unique; the first is ZVK20270101000001.
      std::snprintf(text, sizeof text, "ZVK20270101%06d", shop->nextOrder++);
      number = text;
      Order order{account.token, (*plan)["name"].get<std::string>(), (*plan)["contain_vip_days"].get<std::int64_t>()};
      // Balance orders are stored as already paid, so opening the pay page for one later cannot
      // add its days a second time.
      if (method == 1 || method == 8) order.paidAt = nowSeconds();
      shop->orders[number] = order;
    }
    auto answer = orderAnswer(method, number, api.roots().first + "/pay/order?order_number=" + number);
    if (method == 1 || method == 8) {
      api.accounts().update(account.token, [&](Account& a) {
        addBoughtDays(a, (*plan)["name"].get<std::string>(), (*plan)["contain_vip_days"].get<std::int64_t>(), number);
      });
    }
    return answer;
  });

  // The pay page the order's link opens in the browser: opening it pays the order.
  table.add("GET", "/pay/order", [&api, shop](const InnerRequest& r) -> InnerAnswer {
    const std::string number = textParam(r.params, "order_number");
    // Keeps paidAt at 0 unless this very request marks the order as paid. A reload, or a second
    // request at the same moment, therefore gets the page but adds no days.
    Order paid;
    {
      std::lock_guard lock(shop->mutex);
      const auto it = shop->orders.find(number);
      if (it == shop->orders.end()) return {404, "<html><body>订单不存在</body></html>", "text/html; charset=utf-8"};
      if (it->second.paidAt == 0) {
        it->second.paidAt = nowSeconds();
        paid = it->second;
      }
    }
    if (paid.paidAt != 0) {
      // The days go to the account that created the order, whoever opens the page.
      api.accounts().update(paid.token, [&](Account& a) { addBoughtDays(a, paid.productName, paid.vipDays, number); });
    }
    return {200, "<html><body><h1>支付成功</h1><p>订单 " + number + " 已支付，请返回应用。</p></body></html>",
            "text/html; charset=utf-8"};
  });

  table.add("GET", "/user/order/detail", [&api, shop](const InnerRequest& r) -> InnerAnswer {
    const std::string number = textParam(r.params, "order_number");
    const std::string token = api.accounts().forToken(requestToken(r)).token;
    std::lock_guard lock(shop->mutex);
    const auto it = shop->orders.find(number);
    // Another account's order is answered just like a missing one. The order holds its account's
    // own token, so the comparison uses the token of the account found for this request.
    if (it == shop->orders.end() || it->second.token != token) return {200, refusalBody(40022, "订单不存在")};
    const auto& order = it->second;
    return {200, okBody({{"order_number", number}, {"product_name", order.productName},
                         {"status_text", order.paidAt ? "已支付" : "待支付"}, {"time_pay_succeed", order.paidAt}})};
  });

  table.add("GET", "/user/bill/list", [&api](const InnerRequest& r) -> InnerAnswer {
    const Account account = api.accounts().forToken(requestToken(r));
    const auto offset = std::max<std::int64_t>(0, intParam(r.params, "offset").value_or(0));
    // A limit of 0 gives no rows but still the total; one above 100 is cut to 100.
    const auto limit = std::clamp<std::int64_t>(intParam(r.params, "limit").value_or(20), 0, 100);
    // The account's own rows first, then the demo's months of history.
    const auto own = static_cast<std::int64_t>(account.bills.size());
    const std::int64_t count = own + (account.history ? kBillCount : 0);
    Json rows = Json::array();
    // Both lists are read as one sequence. With 3 own rows and the history, count is 48; offset 2
    // and limit 2 give own row 2 and then history row 0.
    for (auto i = offset; i < count && i < offset + limit; ++i)
      rows.push_back(i < own ? Json(account.bills[static_cast<std::size_t>(i)]) : billRow(static_cast<int>(i - own)));
    return {200, okBody({{"total", count}, {"rows", rows}, {"summary", billSummary(account)}})};
  });
}

}  // namespace zvk::standins
