// The daily check-in (and below it the account paths of the sign-in and account pages).
#include <gtest/gtest.h>

#include "service/paths/path_test_support.h"

namespace zvk::standins {
namespace {

using testing::call;

TEST(AccountPaths, CheckInOncePerDayWithOrWithoutAReward) {
  DemoApi api;
  const auto stingy = api.accounts().add({.email = "stingy@example.com", .checkInRewards = false});
  struct Case {
    std::string token;
    int code;
    std::string message;
    std::int64_t vipAfter;
  };
  const Case cases[] = {
      {"", 0, "签到成功，获得 1 天会员时长", 2592000 + 86400},
      {api.demoToken(), 40001, "今天已签到，明天再来吧~", 2592000 + 86400},
      {stingy, 0, "签到成功，很遗憾本次没获得奖励，明天再来试试", 2592000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const Json answer = call(api, "POST", "/user/activity/check-in", {}, c.token);
    EXPECT_EQ(answer["code"], c.code);
    EXPECT_EQ(answer["message"], c.message);
    if (c.code == 0) {
      EXPECT_EQ(answer["data"]["user_data"]["is_checked_in"], true) << "the whole app data";
      EXPECT_EQ(answer["data"]["user_data"]["vip_time_seconds"], c.vipAfter);
    }
    EXPECT_EQ(call(api, "GET", "/user/app", {}, c.token)["data"]["user_data"]["is_checked_in"], true);
  }
}

}  // namespace
}  // namespace zvk::standins
