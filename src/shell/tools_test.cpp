#include "shell/tools.h"

#include <gtest/gtest.h>

#include <string>

#include "core/async/clock.h"
#include "core/log/log_capture.h"
#include "core/testing/environment.h"
#include "shell/global.h"

namespace zvk::shell {
namespace {

// 2026-01-01T00:01:30Z
constexpr std::int64_t kInstant = 1'767'225'690'000;

class ToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core::testing::useTimeZone("UTC");
  }
  void TearDown() override {
    Tools::setToastSink(nullptr);
    Tools::setUrlOpener(nullptr);
    Global::pageLinkData = Json::object();
    core::testing::unsetEnvironment("ZVK_WINDOWS_RUN_DIRECTORY");
    core::testing::useTimeZone("");
  }
  bool open(const std::string& url, bool sensitive = false) { return clock.run(io, Tools::safeOpenUrl(url, sensitive)); }

  asio::io_context io;
  core::VirtualClock clock{kInstant};
  core::ScopedClock scoped{clock};
  core::LogCapture log;
};

TEST_F(ToolsTest, ToastsCarryTheirTextTimeAndContent) {
  std::vector<ToastRequest> shown;
  Tools::setToastSink([&](const ToastRequest& toast) { shown.push_back(toast); });
  EXPECT_FALSE(Tools::showToast(""));
  EXPECT_TRUE(shown.empty());
  EXPECT_TRUE(Tools::showToast("已复制"));
  EXPECT_TRUE(Tools::showToast("连接失败", 6500, [](const ui::BuilderContext&) { return ui::Element(); }));
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].autoHideMs, 2000);
  EXPECT_FALSE(shown[0].builder);
  EXPECT_EQ(shown[1].text, "连接失败");
  EXPECT_EQ(shown[1].autoHideMs, 6500);
  EXPECT_TRUE(shown[1].builder);
  EXPECT_TRUE(log.contains("展示Toast: 连接失败", "/common/Tools"));
}

TEST_F(ToolsTest, OnlyWebLinksAreOpened) {
  std::vector<std::string> opened;
  bool answer = true;
  Tools::setUrlOpener([&](std::string url) -> Task<bool> {
    opened.push_back(url);
    if (url.find("throw") != std::string::npos) throw std::runtime_error("plug-in missing");
    co_return answer;
  });
  const std::pair<const char*, bool> urls[] = {
      {"https://help.example/faq?id=1", true}, {"HTTP://help.example", true},     {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},          {"C:\\Windows\\cmd.exe", false}, {"ms-settings:network", false},
      {"https://help.example/a b", false},     {"", false},
  };
  for (const auto& [url, ok] : urls) EXPECT_EQ(open(url), ok) << url;
  EXPECT_EQ(opened, (std::vector<std::string>{"https://help.example/faq?id=1", "HTTP://help.example"}));
  EXPECT_TRUE(log.contains("打开URL失败: not an http or https URL"));

  answer = false;
  EXPECT_FALSE(open("https://help.example/"));
  EXPECT_FALSE(open("https://help.example/throw"));
  EXPECT_TRUE(log.contains("打开URL失败: plug-in missing"));

  log.clear();
  EXPECT_FALSE(open("https://pay.example/order?token=secret", true));
  EXPECT_TRUE(log.contains("打开页面失败"));
  for (const auto& line : log.lines()) EXPECT_EQ(line.message.find("secret"), std::string::npos);

  Tools::setUrlOpener(nullptr);
  EXPECT_FALSE(open("https://help.example/"));
}

TEST_F(ToolsTest, PageLinksAndTimesForDisplay) {
  EXPECT_EQ(Tools::resolvePageLinkUrl("/faq"), "/faq");
  Global::pageLinkData = Json{{"base_url", "https://m.example"}};
  EXPECT_EQ(Tools::resolvePageLinkUrl("/faq"), "https://m.example/faq");
  EXPECT_EQ(Tools::resolvePageLinkUrl("https://other.example/x"), "https://other.example/x");
  EXPECT_EQ(Tools::resolvePageLinkUrl(""), "");

  EXPECT_EQ(Tools::formatDateTimeYmdHm(kInstant), "2026/01/01 00:01");
  const std::pair<std::int64_t, const char*> ago[] = {
      {-59'000, "刚刚"},         {59'000, "即将"},       {-90'000, "1分钟前"}, {-3 * 3'600'000 - 5, "3小时前"},
      {2 * 86'400'000, "2天后"}, {-59 * 60'000, "59分钟前"}, {-23 * 3'600'000 - 3'599'000, "23小时前"}};
  for (const auto& [offset, text] : ago) EXPECT_EQ(Tools::formatRelativeFromNow(kInstant + offset), text) << offset;

  EXPECT_EQ(Tools::formatServerTimeDisplay(" 2026-01-01 10:01:30 ", "-"), "2026/01/01 02:01");
  EXPECT_EQ(Tools::formatServerTimeDisplay("2026-01-01 06:01:30", "-", true), "2025/12/31 22:01 (2小时前)");
  EXPECT_EQ(Tools::formatServerTimeDisplay(" soon ", "-"), "soon");
  EXPECT_EQ(Tools::formatServerTimeDisplay("  ", "-"), "-");
}

TEST_F(ToolsTest, TheRunnersDirectory) {
  EXPECT_THROW(windowsRunDirectory(), std::logic_error);
  core::testing::setEnvironment("ZVK_WINDOWS_RUN_DIRECTORY", "");
  EXPECT_THROW(windowsRunDirectory(), std::logic_error);
  core::testing::setEnvironment("ZVK_WINDOWS_RUN_DIRECTORY", "/run/zevkaro");
  EXPECT_EQ(windowsRunDirectory(), "/run/zevkaro");
}

}  // namespace
}  // namespace zvk::shell
