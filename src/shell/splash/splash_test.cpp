// The splash's wait (1500 ms at the earliest, 4000 ms at the latest), its
// choice between guide and home, the degraded-start notice, and the guide.
#include <gtest/gtest.h>

#include "api/api.h"
#include "core/log/log_capture.h"
#include "shell/global.h"
#include "shell/routes/routes.h"
#include "shell/shell_services.h"
#include "shell/splash/guide_page.h"
#include "shell/splash/splash_page.h"
#include "shell/tools.h"
#include "ui/headless/headless_driver.h"

namespace zvk::shell {
namespace {

using namespace std::chrono_literals;
using ui::Finder;

class SplashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Global::resetForTests();
    Routes::resetForTests();
    api::Api::apiSuccess = false;
    updates.clear();
    toasts.clear();
    trayUpdates = 0;
    logs.clear();
    Global::appVersion = "1.2.3";
    Global::localData = Json::object();
    auto stub = [](std::string label) {
      return [label](const Json&) {
        return ui::BuilderPage::make([label](const ui::BuilderContext&) { return ui::text(label); });
      };
    };
    Routes::plug("/", HomeSplashPage::make);
    Routes::plug("/home/guide", HomeGuidePage::make);
    Routes::plug("/home/scaffold", stub("主页"));
    Routes::defineOn(d.nav());
    ShellServices::install({.updateGlobalData = [this](bool isInit, const std::string&) { updates.push_back(isInit); },
                            .updateTrayMenu = [this] { trayUpdates++; }});
    previousToast = Tools::setToastSink([this](const ToastRequest& t) { toasts.push_back(t); });
  }
  void TearDown() override {
    d.nav().clear();
    Tools::setToastSink(previousToast);
    ShellServices::install({});
    api::Api::apiSuccess = false;
    Routes::resetForTests();
    Global::resetForTests();
  }

  ui::HeadlessDriver d;
  std::vector<bool> updates;
  int trayUpdates = 0;
  std::vector<ToastRequest> toasts;
  Tools::ToastSink previousToast;
  core::LogCapture logs;
};

TEST_F(SplashTest, JumpTimeDependsOnTheFirstDataRequest) {
  struct Case {
    const char* name;
    std::optional<int> successAtMs;
    int jumpAtMs;
    const char* line;
  };
  const std::vector<Case> cases{
      {"success after 200 ms waits for the logo", 200, 1500, "✅ API完成，进入下一页"},
      {"success after 2600 ms", 2600, 3000, "✅ API完成，进入下一页"},
      {"never", std::nullopt, 4000, "❌ API暂未返回，先进入下一页"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    d.mount("/");
    int now = 0;
    while (now < c.jumpAtMs - 100) {
      d.advance(100ms);
      now += 100;
      if (c.successAtMs && now == *c.successAtMs) api::Api::apiSuccess = true;
    }
    EXPECT_EQ(d.nav().topPath(), "/");
    d.advance(100ms);
    EXPECT_EQ(d.nav().topPath(), "/home/scaffold");
    EXPECT_TRUE(logs.contains(c.line));
    EXPECT_EQ(trayUpdates, 1);
    // The splash was replaced: back cannot return to it.
    EXPECT_EQ(d.nav().depth(), 1u);
  }
}

TEST_F(SplashTest, GuideShowsOncePerVersion) {
  Global::localData["showGuidePageV1.2.3"] = true;
  d.mount("/");
  d.advance(4000ms);
  ASSERT_EQ(d.nav().topPath(), "/home/guide");
  EXPECT_TRUE(d.exists(Finder::text("突破封锁")));
  d.tap(Finder::text("立即体验"));
  EXPECT_EQ(d.nav().topPath(), "/home/scaffold");
  EXPECT_EQ(Global::localData["showGuidePageV1.2.3"], false);

  // The next start of the same version goes straight home.
  d.nav().clear();
  d.mount("/");
  d.advance(4000ms);
  EXPECT_EQ(d.nav().topPath(), "/home/scaffold");

  // A flag of another type, or a missing one, does not show the guide.
  for (Json flag : {Json("true"), Json(1), Json()}) {
    d.nav().clear();
    Global::localData = Json::object();
    if (!flag.is_null()) Global::localData["showGuidePageV1.2.3"] = flag;
    d.mount("/");
    d.advance(4000ms);
    EXPECT_EQ(d.nav().topPath(), "/home/scaffold") << flag.dump();
  }
}

TEST_F(SplashTest, DegradedStartIsToldOnceForThreeSeconds) {
  Global::markStartupDegradedRecovery("");
  d.mount("/");
  d.pump();
  d.pump();
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_EQ(toasts[0].text, "检测到本地缓存异常，已进入恢复模式。");
  EXPECT_EQ(toasts[0].autoHideMs, 3200);
  EXPECT_FALSE(Global::startupDegraded);
}

TEST_F(SplashTest, GuideDotsAndSwipesStayInRangeAndRefreshData) {
  Global::localData["showGuidePageV1.2.3"] = true;
  d.mount("/home/guide");
  d.tap(Finder::key("guide_dots_left"));  // page 0: stays
  EXPECT_TRUE(updates.empty());
  d.tap(Finder::key("guide_dots_right"));
  EXPECT_EQ(updates, std::vector<bool>{false});
  EXPECT_TRUE(logs.contains("重构: 引导页-1"));
  d.swipeToPage(Finder::key("guide_pages"), 2);
  EXPECT_EQ(updates.size(), 2u);
  d.tap(Finder::key("guide_dots_right"));  // page 2: stays
  EXPECT_EQ(updates.size(), 2u);
  EXPECT_TRUE(d.exists(Finder::text("专线加速")));
}

}  // namespace
}  // namespace zvk::shell
