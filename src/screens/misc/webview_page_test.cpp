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
  const Case cases[] = {
      {"titled", "?title=%E5%B8%AE%E5%8A%A9&url=https%3A%2F%2Fdocs.example%2Fsecret-k9", true, true},
      {"protected", "?title=x&url=https%3A%2F%2Fdocs.example%2Fsecret-k9&sensitive_url=1", true, false},
      {"sensitive_url other than 1", "?url=https%3A%2F%2Fdocs.example%2Fsecret-k9&sensitive_url=true", false, true},
  };
  ScreenHarness h;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    h.fresh();
    core::LogCapture log;
    h.open("/user/home");
    h.open(std::string("/misc/webview") + c.query);
    EXPECT_TRUE(h.d().exists(Finder::text(kError)));
    EXPECT_FALSE(h.d().exists(Finder::key("webview_loading"))) << "the cover would hide the error";
    EXPECT_EQ(h.d().exists(Finder::key("webview_bar")), c.bar);
    h.d().tap(Finder::text("重新加载"));
    EXPECT_TRUE(h.d().exists(Finder::text(kError)));
    EXPECT_EQ(log.contains("secret-k9"), c.addressLogged);
    if (!c.addressLogged) EXPECT_TRUE(log.contains("[受保护链接]"));
    if (c.bar) {
      EXPECT_FALSE(h.d().exists(Finder::tooltip("上一页")));
      h.d().tap(Finder::tooltip("刷新页面"));
      EXPECT_EQ(h.toasts().back(), "无法刷新，WebView尚未初始化");
      h.d().tap(Finder::tooltip("关闭页面"));
    } else {
      h.d().back();
    }
    EXPECT_EQ(h.d().nav().topPath(), "/user/home");
  }
}

}  // namespace
}  // namespace zvk::screens::misc
