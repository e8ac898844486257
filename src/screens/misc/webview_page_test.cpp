// The in-app web page on a client without a web view: the error view shows
// (no cover hides it), the retry fails the same way, the toolbar follows the
// title, and a protected address never reaches the log.
#include <gtest/gtest.h>

#include "core/log/log_capture.h"
#include "screens/misc/webview_page.h"
#include "screens/testing/screen_harness.h"

namespace zvk::screens::misc {
namespace {

using testing::ScreenHarness;
using ui::Finder;

constexpr const char* kError = "网页组件初始化失败，请更新「Android System WebView / Chrome」后重试";

TEST(WebviewPage, ShowsItsErrorViewAndKeepsProtectedAddressesOutOfTheLog) {
  struct Case {
    const char* what;
    const char* query;
    bool bar;
    bool addressLogged;
  };
  // The addresses share one ending, so a single search tells whether the address was logged. The
  // third case has no title and so no bar, and "true" is not "1", so its address is logged.
  const Case cases[] = {
      {"titled", "?title=%E5%B8%AE%E5%8A%A9&url=https%3A%2F%2Fdocs.example%2Fsecret-k9", true, true},
      {"protected", "?title=x&url=https%3A%2F%2Fdocs.example%2Fsecret-k9&sensitive_url=1", true, false},
      {"sensitive_url other than 1", "?url=https%3A%2F%2Fdocs.example%2Fsecret-k9&sensitive_url=true", false, true},
  };
  ScreenHarness h;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    h.fresh();
    // A capture for each case; a shared one would still hold the first case's address when the
    // protected case is checked.
    core::LogCapture log;
    // A page beneath gives the close button and the system back somewhere to return to, which the
    // last check confirms.
    h.open("/user/home");
    h.open(std::string("/misc/webview") + c.query);
    EXPECT_TRUE(h.d().exists(Finder::text(kError)));
    EXPECT_FALSE(h.d().exists(Finder::key("webview_loading"))) << "the cover would hide the error";
    EXPECT_EQ(h.d().exists(Finder::key("webview_bar")), c.bar);
    // No factory is installed, so the second creation throws like the first and the error is shown
    // again.
    h.d().tap(Finder::text("重新加载"));
    EXPECT_TRUE(h.d().exists(Finder::text(kError)));
    EXPECT_EQ(log.contains("secret-k9"), c.addressLogged);
    // Shows that the address line was written with its replacement, not merely that nothing was
    // logged.
    if (!c.addressLogged) EXPECT_TRUE(log.contains("[受保护链接]"));
    if (c.bar) {
      // Without history neither step button is in the bar.
      EXPECT_FALSE(h.d().exists(Finder::tooltip("上一页")));
      h.d().tap(Finder::tooltip("刷新页面"));
      EXPECT_EQ(h.toasts().back(), "无法刷新，WebView尚未初始化");
      h.d().tap(Finder::tooltip("关闭页面"));
    } else {
      // With no bar the system back has to close the page; it may, since there is no controller.
      h.d().back();
    }
    EXPECT_EQ(h.d().nav().topPath(), "/user/home");
  }
}

// A web view that works: it reports through its events and records the toolbar's steps.
struct FakeWebview : WebviewController {
  WebviewEvents events;
  std::vector<std::string> calls;
  bool brokenView = false;
  void reload() override { calls.push_back("reload"); }
  void goBack() override { calls.push_back("back"); }
  void goForward() override { calls.push_back("forward"); }
  ui::Element view() override {
    // The text reaches the log through the handler in content, where the last test looks for it.
    if (brokenView) throw std::runtime_error("no surface");
    return ui::text("页面内容");
  }
};

// Installs a factory for as long as the object lives and removes it afterwards, so later tests
// again find no web view. The factory captures this, so the object must stay where it is while
// pages are created.
struct InstalledWebview {
  std::shared_ptr<FakeWebview> last;
  // Read when a controller is created, so a test has to set it before opening the page.
  bool brokenView = false;
  InstalledWebview() {
    WebviewPlatform::install([this](const std::string&, WebviewEvents events) {
      last = std::make_shared<FakeWebview>();
      last->events = std::move(events);
      last->brokenView = brokenView;
      return last;
    });
  }
  ~InstalledWebview() { WebviewPlatform::install(nullptr); }
};

// Counts the lines that contain the text, not the occurrences within a line.
std::size_t count(const core::LogCapture& log, const std::string& text) {
  std::size_t n = 0;
  for (const auto& line : log.lines()) n += line.message.find(text) != std::string::npos;
  return n;
}

TEST(WebviewPage, AWorkingWebViewItsReportsAndTheToolbarsCovers) {
  ScreenHarness h;
  InstalledWebview platform;
  core::LogCapture log;
  h.open("/user/home");
  h.open("/misc/webview?title=%E5%B8%AE%E5%8A%A9&url=https%3A%2F%2Fdocs.example%2Fguide");
  // Stops the test here if no controller was made, since the pointer is used below.
  ASSERT_TRUE(platform.last);
  EXPECT_TRUE(h.d().exists(Finder::text("页面内容")));
  EXPECT_TRUE(h.d().exists(Finder::key("webview_loading"))) << "until the first load ends";
  // Taken as a baseline, so the later check does not depend on how many builds the opening took.
  const std::size_t builds = count(log, "重构: webview, url: https://docs.example/guide");

  // Reports that change nothing keep the state, and the view is not built again.
  auto& events = platform.last->events;
  // Both flags are false from the start, so this report changes nothing.
  events.navigated(false, false);
  h.d().pump();
  EXPECT_TRUE(log.contains("导航状态未变化，跳过更新", "/misc/webview/reducer"));
  events.firstLoadEnded();
  h.d().pump();
  EXPECT_FALSE(h.d().exists(Finder::key("webview_loading")));
  EXPECT_TRUE(log.contains("WebView组件将重建: controllerChanged=false, loadingChanged=true, navigationChanged=false"));
  events.firstLoadEnded();
  h.d().pump();
  EXPECT_TRUE(log.contains("已经是非加载状态，跳过更新"));
  EXPECT_TRUE(log.contains("WebView组件避免了不必要的重建", "/misc/webview/page"));
  EXPECT_EQ(count(log, "重构: webview"), builds + 1) << "only the end of the loading stage";

  // Back and reload cover the window for 3 s each.
  events.navigated(true, false);
  // The pump lets the toolbar be rebuilt with the back button before the tap looks for it.
  h.d().pump();
  h.d().tap(Finder::tooltip("上一页"));
  EXPECT_TRUE(log.contains("用户点击上一页"));
  EXPECT_TRUE(h.d().exists(Finder::text("加载中")));
  // 2999 ms and then 1 ms more fix the end of the cover at 3 s from both sides.
  h.d().advance(std::chrono::milliseconds(2999));
  EXPECT_TRUE(h.d().exists(Finder::key("webview_overlay")));
  h.d().advance(std::chrono::milliseconds(1));
  EXPECT_FALSE(h.d().exists(Finder::key("webview_overlay")));
  h.d().tap(Finder::tooltip("刷新页面"));
  EXPECT_TRUE(h.d().exists(Finder::text("刷新中")));
  h.d().advance(std::chrono::milliseconds(2999));
  EXPECT_TRUE(h.d().exists(Finder::key("webview_overlay")));
  h.d().advance(std::chrono::milliseconds(1));
  EXPECT_FALSE(h.d().exists(Finder::key("webview_overlay")));
  EXPECT_EQ(platform.last->calls, (std::vector<std::string>{"back", "reload"}));

  // The system back steps back while the page can; leaving closes a cover still shown.
  EXPECT_FALSE(h.d().back());
  // canGoBack is still true, because the fake's goBack reports nothing. The page therefore refuses
  // to close and steps back inside instead.
  EXPECT_TRUE(log.contains("系统返回触发页内回退"));
  const ui::MountedPage* page = h.d().nav().top();
  h.d().tap(Finder::tooltip("刷新页面"));
  ASSERT_TRUE(h.d().exists(Finder::key("webview_overlay")));
  // Removes the page directly, as the system back would again step inside it. No time has passed
  // since the reload, so its cover is still up.
  h.d().nav().remove(page);
  h.d().pump();
  EXPECT_TRUE(log.contains("_onDisposeAction", "/misc/webview/effect"));
  EXPECT_FALSE(h.d().exists(Finder::key("webview_overlay")));
  EXPECT_EQ(h.d().nav().topPath(), "/user/home");
}

TEST(WebviewPage, AWebViewThatCannotBeShownAndTheReducersThatChangeNothing) {
  ScreenHarness h;
  InstalledWebview platform;
  // Creation succeeds in this test and view alone throws, so the error text differs from that of a
  // failed creation.
  platform.brokenView = true;
  core::LogCapture log;
  h.open("/misc/webview?title=x&url=https%3A%2F%2Fdocs.example%2Fguide");
  EXPECT_TRUE(h.d().exists(Finder::text("WebView加载出错")));
  EXPECT_TRUE(log.contains("WebView创建错误: no surface"));
  EXPECT_TRUE(h.d().exists(Finder::text("重新加载")));

  // The reducer is called directly on a state made by hand, which leaves the open page untouched.
  const auto& reducer = MiscWebviewPage::def()->reducer;
  WebviewState s;
  s.controller = platform.last;
  const auto same = reducer.reduce(s, WebviewAction::webviewControllerInited(platform.last));
  ASSERT_TRUE(same);
  EXPECT_EQ(same->controller, platform.last);
  // The page's effect logs it, before the reducer takes the value.
  h.d().runtime().broadcast(WebviewAction::webviewControllerInited(platform.last));
  h.d().pump();
  EXPECT_TRUE(log.contains("_onWebviewControllerInitedAction: 控制器相同，跳过更新"));
  // Set beforehand so that the reset has a flag to clear; with false the check would prove
  // nothing.
  s.canGoBack = true;
  const auto reset = reducer.reduce(s, WebviewAction::webviewControllerInited(nullptr));
  EXPECT_TRUE(reset && !reset->controller && !reset->canGoBack);
}

}  // namespace
}  // namespace zvk::screens::misc
