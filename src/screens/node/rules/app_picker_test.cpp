// The application picker: what each step shows on this client's empty list,
// its answer, the loads again (the button, the return to the foreground), and
// the filter a list would go through.
#include "screens/node/rules/app_picker.h"

#include <gtest/gtest.h>

#include "screens/testing/screen_harness.h"

namespace zvk::screens::rules {
namespace {

using testing::ScreenHarness;
using ui::Finder;

// Stands in as the source for as long as it lives and records the forceRefresh flag of each call.
// The installed function captures this, so the object must stay where it is until the destructor
// takes the function out.
struct CountedLoads {
  std::vector<bool> forced;
  std::vector<InstalledAppInfo> apps;
  CountedLoads() {
    AppListService::install([this](bool force) {
      forced.push_back(force);
      return apps;
    });
  }
  // Null restores the empty answer; without it the service would keep a pointer to a dead object
  // for the next case.
  ~CountedLoads() { AppListService::install(nullptr); }
};

// Each case opens the picker afresh, does one thing, then compares the texts, the answer and the
// loads. The leading false in every loads list is the load that init starts.
TEST(AppPicker, WhatEachStepShowsAndAnswers) {
  struct Case {
    const char* what;
    Json chosen;
    std::function<void(ui::HeadlessDriver&)> act;
    std::vector<std::string> shown;
    std::vector<std::string> hidden;
    std::optional<Json> answer;  // nullopt: the page is still open
    std::vector<bool> loads;
  };
  const Json two = Json::array({"com.a", "com.b"});
  // A second entry, true, appears where the case causes a forced reload. The cases leave apps
  // empty, so the page shows its empty view throughout.
  const Case cases[] = {
      {"chosen before: counted at once, confirmed whole", two, [](ui::HeadlessDriver& d) { d.tap(Finder::key("apps_confirm")); },
       {}, {}, Json::array({Json{{"packageName", "com.a"}, {"appName", "com.a"}}, Json{{"packageName", "com.b"}, {"appName", "com.b"}}}),
       {false}},
      {"chosen before: the counts and the empty list", two, [](ui::HeadlessDriver&) {},
       {"选择应用 (2)", "确定 (2)", "清空选择", "用户应用 0", "系统应用 0", "暂无应用", "若刚授权权限，请点击重试", "重新加载"}, {}, std::nullopt,
       {false}},
      {"nothing chosen: confirm does nothing", Json::array(),
       [](ui::HeadlessDriver& d) { EXPECT_FALSE(d.find(Finder::key("apps_confirm")).handles("tap")); },
       {"选择应用 (0)", "确定 (0)"}, {"清空选择"}, std::nullopt, {false}},
      {"clearing the choice", two, [](ui::HeadlessDriver& d) { d.tap(Finder::text("清空选择")); }, {"确定 (0)"}, {"清空选择"},
       std::nullopt, {false}},
      {"a search finds nothing", Json::array(), [](ui::HeadlessDriver& d) { d.type(Finder::key("apps_search"), "微信"); },
       {"未找到匹配的应用"}, {"暂无应用", "重新加载"}, std::nullopt, {false}},
      {"the system box", Json::array(), [](ui::HeadlessDriver& d) { d.tap(Finder::key("apps_system")); }, {"系统应用 0"}, {},
       std::nullopt, {false}},
      {"重新加载 loads again, forced", Json::array(), [](ui::HeadlessDriver& d) { d.tap(Finder::text("重新加载")); }, {"暂无应用"},
       {}, std::nullopt, {false, true}},
      {"back in the foreground with nothing listed", Json::array(),
       [](ui::HeadlessDriver& d) {
         // Goes through paused first, so that resumed is a real change of state.
         d.runtime().setAppLifecycle("paused");
         d.runtime().setAppLifecycle("resumed");
         d.pump();
       },
       {"暂无应用"}, {}, std::nullopt, {false, true}},
      {"leaving answers nothing", two, [](ui::HeadlessDriver& d) { d.back(); }, {}, {}, Json(), {false}},
  };
  ScreenHarness h;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    h.fresh();
    // Installed before the page is pushed, because init loads at once and that call has to be
    // counted.
    CountedLoads loads;
    h.open("/node/settings");
    auto result = h.d().nav().push(AppPickerPage::make(c.chosen));
    h.d().pump();
    c.act(h.d());
    for (const auto& t : c.shown) EXPECT_TRUE(h.d().exists(Finder::text(t))) << t;
    for (const auto& t : c.hidden) EXPECT_FALSE(h.d().exists(Finder::text(t))) << t;
    // A page left without an answer must be done as well: its result holds no value, which
    // value_or turns into the null Json that the case expects.
    if (c.answer) {
      // ASSERT rather than EXPECT, since value() below needs a finished result.
      ASSERT_TRUE(result.done());
      EXPECT_EQ(result.value().value_or(Json()), *c.answer);
    } else {
      EXPECT_FALSE(result.done());
    }
    EXPECT_EQ(loads.forced, c.loads);
  }
}

// One user and one system application are enough to check the flag, trimming, letter case, and a
// match by package name where the display name does not match.
TEST(AppPicker, TheFilterKeepsNamesAndPackagesAndHidesSystemApps) {
  const std::vector<InstalledAppInfo> apps = {{"com.tencent.mm", "WeChat", false}, {"com.android.settings", "Settings", true}};
  EXPECT_EQ(AppPickerPage::applyFilter(apps, "", false).size(), 1u);
  EXPECT_EQ(AppPickerPage::applyFilter(apps, "", true).size(), 2u);
  EXPECT_EQ(AppPickerPage::applyFilter(apps, "  WECHAT ", false), std::vector<InstalledAppInfo>{apps[0]});
  EXPECT_EQ(AppPickerPage::applyFilter(apps, "android", true), std::vector<InstalledAppInfo>{apps[1]});
  EXPECT_TRUE(AppPickerPage::applyFilter(apps, "android", false).empty());
}

}  // namespace
}  // namespace zvk::screens::rules
