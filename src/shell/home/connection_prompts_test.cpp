// The developer tools' two prompts over a headless page: what they show, what
// each button stores, and the toasts without a page or once silenced.
#include <gtest/gtest.h>

#include "shell/home/connection_prompts.h"

#include "core/log/log_capture.h"
#include "core/settings/settings.h"
#include "core/store/memory_storage.h"
#include "proxy/connection_state_machine.h"
#include "proxy/proxy_service.h"
#include "shell/tools.h"
#include "ui/headless/headless_driver.h"

namespace zvk::shell {
namespace {

using proxy::ProxyService;
using ui::Finder;

// The screen side over one page, or over none.
struct PageSink final : proxy::ConnectionUiSink {
  // Tests point this at the mounted page or leave it null; scaffoldMounted and both prompts follow
  // it, so one field stands for the home page being there or gone.
  ui::Runtime* page = nullptr;
  bool scaffoldMounted() override { return page != nullptr; }
  void switchingProxy(bool) override {}
  void updateNodeMainUi() override {}
  void updateTrayMenu() override {}
  // The shell:: prefix is needed: a bare call would find this member instead of the free function.
  // With a null page the && stops before the dereference.
  bool showBatteryOptPrompt() override { return page && shell::showBatteryOptPrompt(*page); }
  bool showHealthDropPrompt() override { return page && shell::showHealthDropPrompt(*page); }
};

class DebugPromptsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core::Settings::reset();
    d.run(core::Settings::init(std::make_shared<core::MemoryStorage>()));
    // This page alone gives a navigation depth of 1, so a depth of 1 after a tap means the dialog
    // has closed.
    d.mount(ui::BuilderPage::make([](const ui::BuilderContext&) { return ui::text("节点设置"); }));
    // The replaced sink is kept and put back in TearDown, because this lambda captures the fixture
    // and must not outlive it.
    previousToasts = Tools::setToastSink([this](const ToastRequest& t) { toasts.push_back(t.text); });
    proxy::ConnectionStateMachine::install({.executor = d.runtime().executor(), .ui = sink});
  }
  void TearDown() override {
    // Undone here while the driver still exists: the machine was given its executor, and the
    // members are destroyed only after TearDown.
    proxy::ConnectionStateMachine::resetForTests();
    Tools::setToastSink(previousToasts);
    core::Settings::reset();
  }
  // Over the page, or over none.
  void show(Task<void> (*prompt)(), ui::Runtime* page) {
    // The page is set first because the prompt asks the sink while it runs.
    sink->page = page;
    d.run(prompt());
    d.pump();
  }
  Json setting(const char* key) { return core::Settings::getNode(key); }

  ui::HeadlessDriver d;
  core::LogCapture logs;
  std::vector<std::string> toasts;
  Tools::ToastSink previousToasts;
  std::shared_ptr<PageSink> sink = std::make_shared<PageSink>();
};

TEST_F(DebugPromptsTest, TheBatteryPromptNeedsThePageAndItsButtonsCloseIt) {
  show(ProxyService::showBatteryOptPromptDialog, nullptr);
  EXPECT_EQ(d.nav().depth(), 1u) << "nothing without the home page";
  EXPECT_TRUE(toasts.empty());

  show(ProxyService::showBatteryOptPromptDialog, &d.runtime());
  EXPECT_TRUE(d.exists(Finder::text("已连接，建议优化")));
  EXPECT_TRUE(d.exists(Finder::text("上次连接意外中断，关闭「电池优化」有助于保持后台稳定运行。")));
  d.tap(Finder::text("去设置"));
  d.pump();
  EXPECT_EQ(d.nav().depth(), 1u);
  EXPECT_TRUE(logs.contains("调试弹窗: 用户点击「去设置」"));
  EXPECT_TRUE(setting("batteryOptimizationPromptDisabled").is_null()) << "going to the settings silences nothing";

  // Starts from a marked drop, so the false below proves that the refusing button cleared the
  // mark.
  d.run(core::Settings::setNode("batteryHealthDropped", true));
  show(ProxyService::showBatteryOptPromptDialog, &d.runtime());
  d.tap(Finder::text("不再提醒"));
  d.pump();
  EXPECT_EQ(d.nav().depth(), 1u);
  EXPECT_EQ(setting("batteryOptimizationPromptDisabled"), true);
  EXPECT_EQ(setting("batteryHealthDropped"), false);
}

TEST_F(DebugPromptsTest, TheDropPromptMarksTheDropAndFallsBackToAToast) {
  // With no page the sink answers false, which leads to the toast, yet the drop is still marked.
  show(ProxyService::showHealthDropDialog, nullptr);
  EXPECT_EQ(toasts, std::vector<std::string>{"VPN 连接已断开（可能被系统回收），请重新连接"});
  EXPECT_EQ(setting("batteryHealthDropped"), true);

  // Cleared by hand, so the true below comes from the next prompt and not from the one above.
  d.run(core::Settings::setNode("batteryHealthDropped", false));
  show(ProxyService::showHealthDropDialog, &d.runtime());
  EXPECT_EQ(setting("batteryHealthDropped"), true);
  EXPECT_TRUE(d.exists(Finder::text("VPN 连接已中断")));
  EXPECT_TRUE(d.exists(Finder::textContains("可关闭本应用的「电池优化」以帮助保持后台运行稳定。")));
  d.tap(Finder::text("去设置"));
  d.pump();
  EXPECT_TRUE(logs.contains("health_drop 弹窗: 用户点击「去设置」"));
  EXPECT_EQ(d.nav().depth(), 1u);

  // The stored opt-out and the cleared mark this button leaves are the starting state of the
  // silenced case below.
  show(ProxyService::showHealthDropDialog, &d.runtime());
  d.tap(Finder::text("不再提醒电池优化"));
  d.pump();
  EXPECT_EQ(setting("batteryOptimizationPromptDisabled"), true);
  EXPECT_EQ(setting("batteryHealthDropped"), false);

  // Silenced: only the short toast, no dialog, and the drop mark stays as it was.
  toasts.clear();
  show(ProxyService::showHealthDropDialog, &d.runtime());
  EXPECT_EQ(toasts, std::vector<std::string>{"VPN 连接已断开，请重新连接"});
  EXPECT_EQ(d.nav().depth(), 1u);
  EXPECT_EQ(setting("batteryHealthDropped"), false);
}

}  // namespace
}  // namespace zvk::shell
