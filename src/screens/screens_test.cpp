// The route table with every screen plugged: the 26 paths, the page-only and
// route-only entries, the not-found page, the navigation facade and links.
#include <gtest/gtest.h>

#include "core/log/log_capture.h"
#include "runner/plugins.h"
#include "screens/screens.h"
#include "screens/testing/screen_harness.h"
#include "shell/routes/navigation.h"
#include "shell/routes/routes.h"

namespace zvk::screens {
namespace {

using shell::Routes;
using ui::Finder;

// The order of the members matters: d refers to the driver inside h, so h must be built first. The
// log capture starts after the harness is set up.
class RoutesTest : public ::testing::Test {
 protected:
  testing::ScreenHarness h;
  ui::HeadlessDriver& d = h.d();
  core::LogCapture logs;
};

// The two flags are added up as 0 or 1. With 26 rows and 25 of each, exactly one path lacks a
// route and exactly one lacks a page.
TEST_F(RoutesTest, EveryPathOfTheTableOpensItsScreen) {
  ASSERT_EQ(Routes::table().size(), 26u);
  int routed = 0, paged = 0;
  for (const auto& r : Routes::table()) {
    routed += r.inRouteTable;
    paged += r.inPageTable;
  }
  EXPECT_EQ(routed, 25);
  EXPECT_EQ(paged, 25);
  for (const auto& r : Routes::table()) {
    if (!r.inRouteTable) continue;
    SCOPED_TRACE(r.path);
    // Clearing the stack first makes topPath speak for this path and not for the screen opened
    // before it.
    d.nav().clear();
    d.mount(r.path);
    EXPECT_EQ(d.nav().topPath(), r.path);
    EXPECT_FALSE(d.exists(Finder::key("not_found")));
  }
}

// The logged parameters show that a query value is kept as a list: "x=1" becomes {"x":["1"]}.
TEST_F(RoutesTest, PageOnlyPathIsNotFoundByNavigationAndRouteOnlyPathIsNoPage) {
  d.mount("/user/home?x=1");
  EXPECT_TRUE(d.exists(Finder::key("not_found")));
  EXPECT_TRUE(logs.contains("[routes] 找不到路由, params: {\"x\":[\"1\"]}"));
  // Its way back is the home screen.
  d.tap(Finder::text("返回"));
  EXPECT_EQ(d.nav().topPath(), "/home/scaffold");

  EXPECT_TRUE(d.exists(Finder::key("scaffold")));
  d.nav().clear();
  // "%ZZ" is not a valid percent escape, and the page must still open with it in the query.
  d.mount("/product/compare?from=anything&x=%ZZ");
  EXPECT_EQ(d.nav().topPath(), "/product/compare");
  EXPECT_FALSE(d.exists(Finder::key("not_found")));

  d.nav().clear();
  d.mount("/no/such/screen");
  EXPECT_TRUE(d.exists(Finder::key("not_found")));
}

TEST_F(RoutesTest, AMissingScreenFailsTheRouteStepAndUnknownPathsCannotBePlugged) {
  // Each path of the table is plugged by installRoutes itself: the harness
  // installed them, and every one is there.
  for (const auto& r : Routes::table()) EXPECT_TRUE(Routes::plugged(r.path)) << r.path;
  EXPECT_THROW(Routes::plug("/nowhere", {}), std::invalid_argument);
  // With the table's pages removed, the check has to fail at its first row, which is why the
  // expected message names "/". FAIL is reached only if nothing was thrown.
  Routes::resetForTests();
  try {
    Routes::configureRoutes();
    FAIL() << "no page plugged";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "路由没有页面: /");
  }
}

// A null navigator must be a quiet no-op: jump returns a result that is already done, so a caller
// waiting on it does not hang, and no toast or page appears.
TEST_F(RoutesTest, NavigationWithoutAPageIsSkipped) {
  auto result = shell::RouteNavigator::jump(nullptr, "/node/log");
  EXPECT_TRUE(result.done());
  shell::RouteNavigator::back(nullptr);
  shell::RouteNavigator::pushReplacementNamed(nullptr, "/home/scaffold");
  d.run(shell::RouteNavigator::openWebview(nullptr, "https://example.com"));
  EXPECT_EQ(d.nav().depth(), 0u);
  EXPECT_TRUE(h.toasts().empty());
}

TEST_F(RoutesTest, OnlyWebLinksReachTheBrowser) {
  h.runner().respond(runner::kUrlPlugin, "launch",
                     [](const Json& argument) { return Json(argument.value("url", "") != "https://refused.example/"); });
  d.mount("/node/log");
  for (const std::string url : {"https://example.com/help", "file:///C:/Windows/System32/calc.exe",
                                "javascript:alert(1)", "ms-settings:network", "https://refused.example/"}) {
    d.run(shell::RouteNavigator::openWebview(&d.nav(), url));
  }
  // Of the five links, only the two https ones reach the launcher. The other three are turned away
  // before it, and the refused one fails after it, so four toasts appear.
  EXPECT_EQ(h.openedLinks(), (std::vector<std::string>{"https://example.com/help", "https://refused.example/"}));
  EXPECT_EQ(h.toasts(), (std::vector<std::string>{"无法打开链接: file:///C:/Windows/System32/calc.exe",
                                              "无法打开链接: javascript:alert(1)", "无法打开链接: ms-settings:network",
                                              "无法打开链接: https://refused.example/"}));
}

// Uses a driver of its own, so the root page starts on an empty stack. The later jump shows that
// the navigator passed to rootPage drives what this driver displays.
TEST_F(RoutesTest, RootPageIsTheSplash) {
  ui::HeadlessDriver other;
  auto root = Routes::rootPage(other.nav());
  other.mount(root);
  EXPECT_TRUE(other.exists(Finder::key("splash")));
  other.nav().jump("/node/settings");
  other.pump();
  EXPECT_TRUE(other.exists(Finder::text("连接设置")));
  other.nav().clear();
}

}  // namespace
}  // namespace zvk::screens
