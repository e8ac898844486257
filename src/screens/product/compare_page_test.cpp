// The plan comparison page with each of its two keys present or absent.
#include <gtest/gtest.h>

#include "screens/testing/screen_harness.h"
#include "shell/global.h"

namespace zvk::screens::product {
namespace {

using testing::ScreenHarness;
using ui::Finder;

// Opens the page once for each row of the table and looks for the picture, the broken icon and the
// notice by key or text.
TEST(PlanCompare, ThePictureOrTheBrokenIconAndTheNoticeWhenThere) {
  struct Case {
    const char* what;
    Json data;
    bool picture;
    bool notice;
  };
  // The last row puts the number 7 where an address belongs: the key is present, yet the page must
  // fall back to the broken icon.
  const Case cases[] = {
      {"both", Json{{"privilege_compare_image", "https://img.example/compare.png"}, {"payment_prefer_text", "推荐使用支付宝"}}, true, true},
      {"no picture: the broken icon and the notice", Json{{"payment_prefer_text", "推荐使用支付宝"}}, false, true},
      {"no notice: the picture only", Json{{"privilege_compare_image", "https://img.example/compare.png"}}, true, false},
      {"a picture that is no address", Json{{"privilege_compare_image", 7}}, false, false},
  };
  ScreenHarness h;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    h.fresh();
    // Set before open, since the page reads this map while it is built.
    shell::Global::imageTextData = c.data;
    h.open("/product/compare");
    EXPECT_TRUE(h.d().exists(Finder::text("VIP特权对比")));
    EXPECT_EQ(h.d().exists(Finder::key("compare_picture")), c.picture);
    if (!c.picture) EXPECT_TRUE(h.d().exists(Finder::key("compare_broken")));
    EXPECT_EQ(h.d().exists(Finder::text("推荐使用支付宝")), c.notice);
  }
  // The map is global to the process; emptying it keeps the last row's data out of tests that run
  // later.
  shell::Global::imageTextData = Json::object();
}

}  // namespace
}  // namespace zvk::screens::product
