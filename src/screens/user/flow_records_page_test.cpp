// The traffic records against the stand-in service: days open one by one and
// amounts read with two decimals.
#include <gtest/gtest.h>

#include "screens/user/account/account_test_fixture.h"
#include "screens/user/flow_records_page.h"

namespace zvk::screens {
namespace {

using ui::Finder;

TEST(FlowAmounts, ReadWithTwoDecimals) {
  const std::pair<Json, const char*> cases[] = {{0.5, "0.50GB"}, {3, "3.00GB"}, {0.999, "1.00GB"}, {"x", "0.00GB"}};
  for (const auto& [value, shown] : cases) EXPECT_EQ(flowGbText(value), shown) << value.dump();
}

class FlowRecordsTest : public account::testing::AccountScreensTest {};

TEST_F(FlowRecordsTest, DaysOpenAndCloseOneByOne) {
  h.open("/user/flow-records");
  settleOn(Finder::key("day_0"));
  const auto open = [&](int i) { return h.d().find(Finder::key("day_" + std::to_string(i))).prop<bool>("expanded", false); };
  EXPECT_TRUE(h.d().exists(Finder::text("3条记录", 0)));
  h.d().tap(Finder::text("12月31日"));
  h.d().tap(Finder::text("12月30日"));
  EXPECT_TRUE(open(0));
  EXPECT_TRUE(open(1));
  h.d().tap(Finder::text("12月31日"));
  EXPECT_FALSE(open(0));
  EXPECT_TRUE(open(1));
  EXPECT_EQ(service_->countReceived("/user/flow/get-overall-record"), 1u);

  // A refused answer leaves the retry button, which asks again.
  fresh();
  service_->setFault("/user/flow/get-overall-record", *standins::Fault::parse("code:40100*1"));
  h.open("/user/flow-records");
  settleOn(Finder::text("暂无数据"));
  h.d().tap(Finder::text("暂无数据"));
  settleOn(Finder::key("day_0"));
}

}  // namespace
}  // namespace zvk::screens
