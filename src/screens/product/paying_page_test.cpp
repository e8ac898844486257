// The paying page on the virtual clock against the stand-in's orders: the
// countdown's start and pace, the poll every third second, the success once
// (however many polls report it), the time-out, no poll after close, and the
// selected node emptied only while not connected.
#include <gtest/gtest.h>

#include "screens/product/paying_page.h"
#include "screens/user/shop_test_support.h"
#include "service/paths/http_test_client.h"
#include "shell/global.h"

namespace zvk::screens::product {
namespace {

using appdata::ProxyConnectionState;
using testing::ScreenHarness;
using ui::Finder;
using namespace std::chrono_literals;

class PayingPage : public testing::ShopStandinTest {
 protected:
  // A new unpaid order of the demo user (paid in the browser).
  std::string newOrder() {
    asio::io_context io;
    api::RequestOptions options;
    options.ignoreOkMessage = true;
    options.params = Json{{"product_id", 201}, {"payment_method_id", 2}};
    const Json answer = core::runToEnd(io, api::Api::invokeRequest("POST", "/user/order/create", std::move(options)));
    return answer["data"]["order"]["order_number"].get<std::string>();
  }
  void payInBrowser(const std::string& number) {
    const auto page = standins::testing::fetch(*service_, {.path = "/pay/order?order_number=" + number});
    ASSERT_EQ(page.status, 200);
  }
  std::size_t polls() const {
    std::size_t n = 0;
    for (const auto& r : service_->received()) n += r.path == "/user/order/detail";
    return n;
  }
  void openPaying(ScreenHarness& h, const std::string& number, int minutes) {
    h.open("/home/scaffold");
    h.d().nav().jump("/product/home");
    h.d().nav().showDialog(
        ProductPayingPage::makeDialog({.orderNumber = number, .payInMinutes = minutes, .jumpTarget = "https://pay.example/"},
                                      {{"关闭", [](ui::Runtime* rt) { rt->navigator().pop(); }}, {"支付遇到问题", {}}}),
        {.dismissOnTouchOutside = false, .dismissOnBack = false});
    h.d().pump();
  }
};

TEST_F(PayingPage, StartsTheCountdownAndPollsOnEveryThirdSecond) {
  struct Case {
    int minutes;
    const char* start;
    bool pollAtOnce;
  };
  const Case cases[] = {{15, "15:00", true}, {61, "1:01:00", true}, {1, "1:00", true}};
  ScreenHarness h;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.minutes);
    freshRow(h);
    const std::string number = newOrder();
    service_->clearReceived();
    openPaying(h, number, c.minutes);
    EXPECT_TRUE(h.d().exists(Finder::text(c.start)));
    EXPECT_TRUE(h.d().exists(Finder::text("支付中")));
    ASSERT_TRUE(waitFor(h, [&] { return polls() == 1; })) << "a poll at once";
    h.d().advance(995ms);
    h.d().advance(995ms);
    EXPECT_EQ(polls(), 1u);
    h.d().advance(995ms);
    ASSERT_TRUE(waitFor(h, [&] { return polls() == 2; })) << "the third tick polls";
  }
  // The time-out: the texts and one toast, and no further polls.
  ASSERT_TRUE(waitFor(h, [&] { return polls() == 2; }));
  for (int i = 0; i < 60; ++i) h.d().advance(995ms);
  ASSERT_TRUE(waitFor(h, [&] { return polls() == 20; }));
  EXPECT_TRUE(h.d().exists(Finder::text("已超时")));
  EXPECT_TRUE(h.d().exists(Finder::text("订单支付超时，请重新发起支付")));
  EXPECT_TRUE(h.d().exists(Finder::text("0:00")));
  EXPECT_EQ(std::count(h.toasts().begin(), h.toasts().end(), std::string("订单支付超时，请重新发起支付")), 1);
  h.d().advance(10s);
  EXPECT_EQ(polls(), 20u);
}

TEST_F(PayingPage, NoPollAfterTheDialogClosed) {
  ScreenHarness h;
  freshRow(h);
  const std::string number = newOrder();
  service_->clearReceived();
  openPaying(h, number, 15);
  ASSERT_TRUE(waitFor(h, [&] { return polls() == 1; }));
  h.d().tap(Finder::text("关闭"));
  EXPECT_FALSE(h.d().exists(Finder::key("paying_page")));
  for (int i = 0; i < 10; ++i) h.d().advance(995ms);
  h.d().pump();
  EXPECT_EQ(polls(), 1u);
}

TEST_F(PayingPage, OneSuccessFromOverlappingSlowPolls) {
  struct Case {
    ProxyConnectionState state;
    bool nodeKept;
  };
  const Case cases[] = {{ProxyConnectionState::disconnected, false}, {ProxyConnectionState::connected, true}};
  ScreenHarness h;
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.state));
    freshRow(h);
    const Json listed = shell::Global::nodeGroupList[0]["node_list"][0];
    h.setSelectedNode(listed);
    const std::string number = newOrder();
    payInBrowser(number);
    // Every poll takes longer than the three ticks between two of them.
    service_->setFault("/user/order/detail", *standins::Fault::parse("slow:1500"));
    service_->clearReceived();
    openPaying(h, number, 15);
    h.setConnection(c.state);
    for (int i = 0; i < 6; ++i) h.d().advance(995ms);  // three polls in flight
    ASSERT_TRUE(waitFor(h, [&] { return polls() == 3; }));
    ASSERT_TRUE(waitFor(h, [&] { return h.d().exists(Finder::text("支付成功！")); }));
    // The later answers find the page gone.
    const auto until = std::chrono::steady_clock::now() + 3500ms;
    waitFor(h, [&] { return std::chrono::steady_clock::now() > until; });
    EXPECT_EQ(h.d().count(Finder::text("支付成功！")), 1u);
    EXPECT_FALSE(h.d().exists(Finder::key("paying_page")));
    EXPECT_EQ(std::count(h.dataUpdates().begin(), h.dataUpdates().end(), true), 1);
    EXPECT_EQ(h.selectedNode() == listed, c.nodeKept) << h.selectedNode().dump();
    // "返回" leaves the plan page as well.
    h.d().tap(Finder::text("返回"));
    EXPECT_EQ(h.d().nav().topPath(), "/home/scaffold");
    service_->clearFaults();
  }
}

TEST_F(PayingPage, ASuccessUnderAnotherDialogOnlyToasts) {
  ScreenHarness h;
  freshRow(h);
  const std::string number = newOrder();
  payInBrowser(number);
  // The answer comes once the other dialog is up.
  service_->setFault("/user/order/detail", *standins::Fault::parse("slow:300*1"));
  service_->clearReceived();
  openPaying(h, number, 15);
  h.d().nav().showDialog([](const ui::BuilderContext&) { return ui::text("支付说明"); });
  h.d().pump();
  ASSERT_TRUE(waitFor(h, [&] { return !h.toasts().empty(); }));
  EXPECT_EQ(h.toasts(), std::vector<std::string>{"支付成功，请返回查看"});
  h.d().dismiss();
  for (int i = 0; i < 6; ++i) h.d().advance(995ms);
  h.d().pump();
  EXPECT_EQ(polls(), 1u) << "the stored success stops the polls";
  EXPECT_TRUE(h.d().exists(Finder::key("paying_page")));
  EXPECT_FALSE(h.d().exists(Finder::text("支付成功！")));
}

}  // namespace
}  // namespace zvk::screens::product
