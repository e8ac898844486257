// Redemption codes on the plan page's card against the stand-in: spaces
// removed, a short code stopped before any request, a refusal reopens the
// dialog with the text, a success loads the answer and tells every page.
#include <gtest/gtest.h>

#include "screens/user/shop_test_support.h"
#include "shell/global.h"

namespace zvk::screens {
namespace {

using testing::ScreenHarness;
using ui::Finder;

class Redemption : public testing::ShopStandinTest {
 protected:
  std::size_t redeemRequests() const {
    std::size_t n = 0;
    for (const auto& r : service_->received()) n += r.path == "/user/redeem/use";
    return n;
  }
};

TEST_F(Redemption, TheCodeDialogFromRefusalToSuccess) {
  ScreenHarness h;
  freshRow(h);
  h.open("/home/scaffold");
  h.d().nav().jump("/product/home");
  h.d().pump();
  service_->clearReceived();
  h.d().tap(Finder::text("用兑换码"));
  EXPECT_TRUE(h.d().exists(Finder::text("使用兑换码")));
  EXPECT_TRUE(h.d().exists(Finder::text("请输入兑换码"))) << "the field's rule while empty";

  // Nine characters once the spaces are gone: the toast, no request, the dialog stays.
  h.d().type(Finder::key("redeem_code_field"), "ABC DEF GHI");
  EXPECT_TRUE(h.d().exists(Finder::text("兑换码为10~16个字符")));
  h.d().tap(Finder::text("确认兑换"));
  EXPECT_EQ(h.toasts(), std::vector<std::string>{"请输入正确的兑换码（10~16个字符）"});
  EXPECT_TRUE(h.d().exists(Finder::text("使用兑换码")));
  EXPECT_EQ(redeemRequests(), 0u);

  // Lengths are characters, not bytes: nine Chinese ones are short, sixteen are not long.
  h.d().type(Finder::key("redeem_code_field"), "兑换码兑换码兑换码");
  h.d().tap(Finder::text("确认兑换"));
  EXPECT_EQ(h.toasts().size(), 2u);
  EXPECT_EQ(redeemRequests(), 0u);
  h.d().type(Finder::key("redeem_code_field"), "兑换码兑换码兑换码兑换码兑换码兑");
  EXPECT_FALSE(h.d().exists(Finder::key("redeem_code_error")));

  // A refusal: the service's message, and the dialog again with the text.
  h.d().type(Finder::key("redeem_code_field"), "NOSUCH CODE00");
  EXPECT_FALSE(h.d().exists(Finder::key("redeem_code_error")));
  h.d().tap(Finder::text("确认兑换"));
  ASSERT_TRUE(waitFor(h, [&] { return h.toasts().size() == 3; }));
  ASSERT_TRUE(waitFor(h, [&] { return h.d().exists(Finder::text("使用兑换码")); }));
  EXPECT_EQ(h.toasts().back(), "兑换码无效");
  EXPECT_EQ(service_->received().back().params.value("redeem_code", ""), "NOSUCHCODE00") << "sent without the spaces";
  EXPECT_EQ(h.d().find(Finder::key("redeem_code_field")).prop<std::string>("text", ""), "NOSUCH CODE00");

  // A success: the dialog, the new benefits in the account, the pages told.
  h.d().type(Finder::key("redeem_code_field"), "ZVKDEMO 07DAYS");
  h.d().tap(Finder::text("确认兑换"));
  ASSERT_TRUE(waitFor(h, [&] { return h.d().exists(Finder::text("兑换成功！")); }));
  EXPECT_TRUE(h.d().exists(Finder::text("兑换成功，获得 7 天会员时长")));
  EXPECT_EQ(shell::Global::localData["user"]["vip_time_text"], "会员剩余 37 天");
  EXPECT_TRUE(h.d().exists(Finder::text("会员剩余 37 天"))) << "the card under the dialog";
  h.d().tap(Finder::text("查看权益记录"));
  EXPECT_EQ(h.d().nav().topPath(), "/user/bill");
}

}  // namespace
}  // namespace zvk::screens
