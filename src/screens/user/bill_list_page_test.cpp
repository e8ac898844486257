// The benefit records against the stand-in's 45 bills: three pages by
// scrolling, the end marked, a row opened and closed; and the reducer's
// answers without rows or summary.
#include <gtest/gtest.h>

#include "screens/user/bill_list_page.h"
#include "screens/user/shop_test_support.h"

namespace zvk::screens {
namespace {

using testing::ScreenHarness;
using ui::Finder;

class BillList : public testing::ShopStandinTest {
 protected:
  std::vector<std::int64_t> offsets() const {
    std::vector<std::int64_t> seen;
    for (const auto& r : service_->received()) {
      if (r.path == "/user/bill/list") seen.push_back(r.params.value("offset", Json(-1)).get<std::int64_t>());
    }
    return seen;
  }
};

TEST_F(BillList, FortyFiveBillsInThreePagesByScrolling) {
  ScreenHarness h;
  freshRow(h);
  service_->clearReceived();
  h.open("/user/bill");
  ASSERT_TRUE(waitFor(h, [&] { return h.d().exists(Finder::key("bill_19")); }));
  EXPECT_TRUE(h.d().exists(Finder::text("9 天"))) << "the summary";
  EXPECT_TRUE(h.d().exists(Finder::text("(+30天)")));
  EXPECT_FALSE(h.d().exists(Finder::key("bill_20")));
  for (int page = 2; page <= 3; ++page) {
    h.d().scroll(Finder::key("bill_list_rows"), 64.0 * 20 * (page - 1) + 150);
    ASSERT_TRUE(waitFor(h, [&] { return h.d().exists(Finder::key("bill_" + std::to_string(page == 2 ? 39 : 44))); }));
  }
  EXPECT_EQ(offsets(), (std::vector<std::int64_t>{0, 20, 40}));
  EXPECT_TRUE(h.d().exists(Finder::text("没有更多了")));
  EXPECT_FALSE(h.d().exists(Finder::key("bill_45")));
  EXPECT_EQ(h.d().find(Finder::key("bill_44")).prop("uiLast", false), true);
  EXPECT_EQ(h.d().find(Finder::key("bill_39")).prop("uiLast", false), false);
  // No more requests at the end.
  h.d().scroll(Finder::key("bill_list_rows"), 64.0 * 45);
  h.d().pump();
  EXPECT_EQ(offsets().size(), 3u);

  // A tap opens the description, a second closes it.
  auto lines = [&] { return h.d().find(Finder::textContains("购买「基础月卡」")).prop("maxLines", 0); };
  EXPECT_EQ(lines(), 2);
  h.d().tap(Finder::key("bill_0"));
  EXPECT_EQ(lines(), 199);
  h.d().tap(Finder::key("bill_0"));
  EXPECT_EQ(lines(), 2);
  // A pull starts over at page one.
  h.d().pullToRefresh(Finder::key("bill_list"));
  ASSERT_TRUE(waitFor(h, [&] { return offsets().size() == 4; }));
  ASSERT_TRUE(waitFor(h, [&] { return !h.d().exists(Finder::key("bill_20")); }));
  EXPECT_EQ(offsets().back(), 0);
}

TEST(BillListReducer, AnswersItCannotUseChangeNothing) {
  BillListState s;
  s = reduceNewDataLoaded(s, Json{{"total", 1}, {"rows", Json::array({Json{{"title", "a"}}})},
                                  {"summary", {{"data_is_new", true}, {"text_count_invite", "3 人"}}}});
  ASSERT_EQ(s.bills.items.size(), 1u);
  EXPECT_TRUE(s.bills.items[0].isUiLast) << "a single row has both ends rounded";
  struct Case {
    const char* what;
    Json map;
  };
  const Case cases[] = {
      {"no total", Json{{"rows", Json::array({Json::object()})}}},
      {"no rows", Json{{"total", 5}}},
      {"not a map", Json("x")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const BillListState next = reduceNewDataLoaded(s, c.map);
    EXPECT_EQ(next.bills.items.size(), 1u);
    EXPECT_EQ(next.summaryData["text_count_invite"], "3 人");
  }
  // A summary that is not new keeps the last one.
  s = reduceNewDataLoaded(s, Json{{"total", 2}, {"rows", Json::array({Json{{"title", "b"}}})},
                                  {"summary", {{"data_is_new", false}, {"text_count_invite", "9 人"}}}});
  EXPECT_EQ(s.summaryData["text_count_invite"], "3 人");
  EXPECT_FALSE(s.bills.items[0].isUiLast);
  EXPECT_TRUE(s.bills.items[1].isUiLast);
}

}  // namespace
}  // namespace zvk::screens
