/*
 * Runs AppStartup against fake runner channels on a headless driver whose clock moves only as the
 * tests advance it, so delays can be checked to the millisecond. The fixture fills in the steps
 * and the plugin replies for a start that succeeds; a test changes some of them, calls start(),
 * and then looks at the screen, the log, the settings and the recorded channel calls. start()
 * copies the steps, so a step has to be replaced before it is called. Two plain tests cover the
 * error text and the window title.
 */
#include "app/app_startup.h"

#include <gtest/gtest.h>

#include "app/init_error_app.h"
#include "core/log/log_capture.h"
#include "core/settings/settings.h"
#include "core/store/memory_storage.h"
#include "runner/testing/fake_channels.h"
#include "ui/headless/headless_driver.h"

namespace zvk::app {
namespace {

using namespace std::chrono_literals;
using runner::FakeChannels;
using runner::kWindowPlugin;
using ui::Finder;

// The step lambdas read the fixture's fields through this, so initOk, clearTakes and the like
// count at the moment a step runs, not when it was set up.
class AppStartupTest : public ::testing::Test {
 protected:
  AppStartupTest() {
    steps.loadBuildIdentity = []() -> Task<void> { co_return; };
    steps.crashReportDsn = "";
    steps.initCrashReporting = [](std::string) -> Task<bool> { co_return true; };
    steps.globalInit = [this]() -> Task<bool> { co_return initOk; };
    steps.initError = [this] { return initError; };
    steps.initTrayMenu = []() -> Task<void> { co_return; };
    // The real default page, so that a test can find its title on the screen.
    steps.rootPage = StartupSteps::defaults().rootPage;
    steps.refreshScreenMetrics = [this](const runner::Rect& bounds) { refreshed.push_back(bounds); };
    steps.clearStore = [this]() -> Task<void> {
      // Sleeps on the current clock, which lets a test decide how far the clear gets. A false
      // result means the sleep was cut short, and cleared then stays false.
      const bool slept = co_await core::Clock::current().sleep(clearTakes);
      if (!slept) co_return;  // given up on
      if (clearThrows) throw std::runtime_error("disk gone");
      cleared = true;
    };
    // isPreventClose is not in this list; the test that closes the window adds its reply itself.
    for (const char* method : {"ensureInitialized", "waitUntilReadyToShow", "setMinimumSize", "setMaximumSize",
                               "setSize", "center", "setBounds", "show", "hide", "setSkipTaskbar", "setTitle",
                               "setPreventClose"}) {
      fake.reply(kWindowPlugin, method, true);
    }
    // A fixed answer: it stays 500x700 at 10,20 whatever size the start sets, so these are the
    // bounds that get refreshed and saved.
    fake.reply(kWindowPlugin, "getBounds", {{"x", 10}, {"y", 20}, {"width", 500}, {"height", 700}});
    fake.reply(runner::kTrayPlugin, "setToolTip", true);
    // One 1920x1080 display of which 1040 rows are usable, leaving 40 for a task bar.
    fake.reply(runner::kScreenPlugin, "getAllDisplays",
               Json::array({{{"size", {{"width", 1920}, {"height", 1080}}},
                             {"visiblePosition", {{"x", 0}, {"y", 0}}},
                             {"visibleSize", {{"width", 1920}, {"height", 1040}}}}}));
    // Settings are shared by the whole process. Resetting them here and in the destructor keeps
    // bounds saved by one test from being restored in the next.
    core::Settings::reset();
    d.run(core::Settings::init(std::make_shared<core::MemoryStorage>()));
  }
  ~AppStartupTest() override { core::Settings::reset(); }

  // May be called again within a test: the new AppStartup is built first, and the assignment then
  // destroys the earlier one.
  AppStartup& start() {
    startup = std::make_unique<AppStartup>(d.runtime(), fake, steps, [this](int code) {
      exitCodes.push_back(code);
      exitAt = d.clock().now();
    });
    d.run(startup->main());
    return *startup;
  }
  // Gives the window calls in order, each as the method name, followed by its argument as JSON
  // unless that is null.
  std::vector<std::string> windowCalls() const {
    std::vector<std::string> out;
    for (const auto& call : fake.calls()) {
      // The close guard is set while the window is being set up; its place varies.
      if (call.channel == kWindowPlugin && call.method != "setPreventClose") out.push_back(call.method + (call.argument.is_null() ? "" : " " + call.argument.dump()));
    }
    return out;
  }

  // Declared before startup and therefore destroyed after it: AppStartup keeps pointers to the
  // runtime and the channels and uses the runner in its members.
  ui::HeadlessDriver d;
  FakeChannels fake;
  core::LogCapture log;
  StartupSteps steps;
  bool initOk = true;
  std::string initError;
  core::Clock::Ms clearTakes{0};
  bool clearThrows = false;
  bool cleared = false;
  std::vector<int> exitCodes;
  core::Clock::TimePoint exitAt{};
  std::unique_ptr<AppStartup> startup;
  std::vector<runner::Rect> refreshed;
};

TEST_F(AppStartupTest, AFailedGlobalInitShowsTheInitErrorScreenWithTheErrorsFirstLine) {
  initOk = false;
  // The leading spaces and everything from the line break on must be gone from the text shown
  // below.
  initError = "  存储初始化失败: box locked\n  at open()";
  EXPECT_EQ(start().screen(), AppStartup::Screen::initError);
  EXPECT_TRUE(d.exists(Finder::text("初始化失败")));
  EXPECT_TRUE(d.exists(Finder::text("应用初始化失败，可能是另一个实例正在运行。\n\n请关闭其他实例后重试。"
                                    "\n\n错误详情：存储初始化失败: box locked")));
  EXPECT_TRUE(d.exists(Finder::text("关闭应用")));
  // No tray, no window set-up on a failed start.
  EXPECT_TRUE(fake.callsOf("setToolTip").empty());
  EXPECT_TRUE(fake.callsOf("ensureInitialized").empty());
  EXPECT_TRUE(log.contains("非安卓平台，跳过Firebase初始化", "/firebase"));
}

// "关闭应用" ends the process only once the store clear finished, or after a bounded wait.
TEST_F(AppStartupTest, CloseWaitsBoundedForTheStoreClear) {
  struct Case {
    const char* name;
    core::Clock::Ms takes;
    bool throws;
    core::Clock::Ms exitAfter;
    bool cleared;
  };
  // 1200 ms is within the 3 s limit, so the exit comes with the clear. The failing clear throws
  // after its 10 ms sleep and exits then, uncleared. The 60 s clear is cut off at 3 s, also
  // uncleared.
  const Case cases[] = {
      {"quick clear", 1200ms, false, 1200ms, true},
      {"failing clear", 10ms, true, 10ms, false},
      {"clear that hangs", 60s, false, AppStartup::kClearStoreWait, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    initOk = false;
    clearTakes = c.takes;
    clearThrows = c.throws;
    cleared = false;
    exitCodes.clear();
    // Takes the previous round's error screen away, so that the taps below meet this round's
    // button.
    d.nav().clear();
    start();
    const auto pressed = d.clock().now();
    d.tap(Finder::text("关闭应用"));
    d.tap(Finder::text("关闭应用"));  // a second press starts nothing more
    EXPECT_TRUE(exitCodes.empty());
    // Stops 1 ms short of the expected exit, at 1199 ms in the first case. With the last
    // millisecond added below, an exit that comes too early or too late fails.
    d.advance(std::chrono::duration_cast<std::chrono::milliseconds>(c.exitAfter) - 1ms);
    EXPECT_TRUE(exitCodes.empty()) << "ended before the clear finished";
    d.advance(1ms);
    // A single code, although the button was pressed twice.
    EXPECT_EQ(exitCodes, std::vector<int>{0});
    EXPECT_EQ(exitAt - pressed, c.exitAfter);
    EXPECT_EQ(cleared, c.cleared);
  }
}

TEST_F(AppStartupTest, ASuccessfulStartSetsUpTrayAndWindowAndRunsTheRootScreen) {
  EXPECT_EQ(start().screen(), AppStartup::Screen::root);
  EXPECT_TRUE(d.exists(Finder::text("泽卡罗Zevkaro")));
  ASSERT_EQ(fake.callsOf("setToolTip").size(), 1u);
  EXPECT_EQ(fake.callsOf("setToolTip")[0].argument, (Json{{"text", "泽卡罗 - Vunknown"}}));
  // The arguments are compared as dumped JSON, so the numbers must agree to the last digit. The
  // maximum is 1.4 times 480x680, and 680 times 1.4 in doubles is 951.9999999999999, not 952.
  EXPECT_EQ(windowCalls(), (std::vector<std::string>{
                               "ensureInitialized", "waitUntilReadyToShow",
                               R"(setMinimumSize {"width":480.0,"height":650.0})",
                               R"(setMaximumSize {"width":672.0,"height":951.9999999999999})",
                               R"(setSize {"width":480.0,"height":680.0})", "center", "show",
                               R"(setSkipTaskbar {"skip":false})", R"(setTitle {"title":"泽卡罗 - Vunknown"})",
                               "getBounds"}));
  ASSERT_EQ(fake.callsOf("setPreventClose").size(), 1u);
  EXPECT_EQ(fake.callsOf("setPreventClose")[0].argument, (Json{{"prevent", true}}));
  EXPECT_TRUE(log.contains("auto set size+center, 480.0x680.0", "/main"));
  // One refresh, from the callback given to setUpWindow. It carries the faked width of 500, not
  // the 480 just set, because the bounds are read back from the window.
  ASSERT_EQ(refreshed.size(), 1u);
  EXPECT_EQ(refreshed[0].width, 500);
}

TEST_F(AppStartupTest, OnAScreenLowerThanTheWindowTheWindowFitsAboveTheTaskBar) {
  // 800x600 with a 40-pixel task bar: 560 pixels for the window.
  fake.reply(runner::kScreenPlugin, "getAllDisplays",
             Json::array({{{"size", {{"width", 800}, {"height", 600}}},
                           {"visiblePosition", {{"x", 0}, {"y", 0}}},
                           {"visibleSize", {{"width", 800}, {"height", 560}}}}}));
  start();
  ASSERT_EQ(fake.callsOf("setMinimumSize").size(), 1u);
  // The usual minimum height of 650 and height of 680 both come down to 560; the width of 480 fits
  // into 800 and stays.
  EXPECT_EQ(fake.callsOf("setMinimumSize")[0].argument, (Json{{"width", 480.0}, {"height", 560.0}}));
  ASSERT_EQ(fake.callsOf("setSize").size(), 1u);
  EXPECT_EQ(fake.callsOf("setSize")[0].argument, (Json{{"width", 480.0}, {"height", 560.0}}));
}

TEST_F(AppStartupTest, SavedBoundsAreRestoredClampedIntoTheScreen) {
  // The right edge would be at 1700 + 500 = 2200, past 1920, so x becomes 1920 - 500 = 1420. The y
  // given as a string is read as the number 100 and fits, since 100 + 700 is below 1040.
  d.run(core::Settings::setSystem("desktopWindowBounds", {{"x", 1700}, {"y", "100"}, {"width", 500}, {"height", 700}}));
  start();
  ASSERT_EQ(fake.callsOf("setBounds").size(), 1u);
  EXPECT_EQ(fake.callsOf("setBounds")[0].argument, (Rect{1420, 100, 500, 700}.toJson()));
  // Restored bounds take the place of the default size.
  EXPECT_TRUE(fake.callsOf("setSize").empty());
  EXPECT_TRUE(log.contains("restore window bounds: 1420.0,100.0,500.0x700.0", "/main"));
}

TEST_F(AppStartupTest, AWindowThatCannotStartOrTrayThatFailsNeverStopsTheStart) {
  fake.fault(kWindowPlugin, "ensureInitialized", {.missing = true});
  fake.fault(runner::kTrayPlugin, "setToolTip", {.hang = true});
  steps.initTrayMenu = []() -> Task<void> {
    throw std::runtime_error("no tray");
    // Never reached, but it makes the lambda a coroutine, so that the exception comes out where
    // the step is awaited.
    co_return;
  };
  EXPECT_EQ(start().screen(), AppStartup::Screen::root);
  EXPECT_TRUE(log.contains("初始化托盘菜单失败: no tray", "/main"));
  EXPECT_TRUE(log.contains("windowManager 初始化失败（已忽略继续启动）", "/main"));
  // Without an initialized window, setUpWindowDetached is not spawned at all.
  EXPECT_TRUE(fake.callsOf("waitUntilReadyToShow").empty());
}

TEST_F(AppStartupTest, MovesAreSavedOnce300msAfterTheLastAndCloseOnlyHides) {
  start();
  fake.emit(runner::kWindowEvents, {{"event", "moved"}});
  d.advance(200ms);
  // Restarts the wait: the move at 0 ms would have been saved at 300, but with this event at 200
  // the save is due at 500. Nothing is stored at 499 ms.
  fake.emit(runner::kWindowEvents, {{"event", "resized"}});
  d.advance(299ms);
  EXPECT_TRUE(core::Settings::getSystem("desktopWindowBounds").is_null());
  d.advance(1ms);
  EXPECT_EQ(core::Settings::getSystem("desktopWindowBounds"), (Json{{"x", 10.0}, {"y", 20.0}, {"width", 500.0}, {"height", 700.0}}));
  EXPECT_TRUE(log.contains("save window bounds: 10.0,20.0,500.0x700.0", "/main"));

  // A window that reports no size is not saved.
  d.run(core::Settings::setSystem("desktopWindowBounds", nullptr));
  // Clearing the setting first makes a save visible, and a width of 0 has to prevent it.
  fake.reply(kWindowPlugin, "getBounds", {{"x", 10}, {"y", 20}, {"width", 0}, {"height", 700}});
  fake.emit(runner::kWindowEvents, {{"event", "moved"}});
  d.advance(300ms);
  EXPECT_TRUE(core::Settings::getSystem("desktopWindowBounds").is_null());

  // hideIfCloseIsPrevented hides the window only if this reply is true.
  fake.reply(kWindowPlugin, "isPreventClose", true);
  fake.emit(runner::kWindowEvents, {{"event", "close"}});
  d.pump();
  EXPECT_EQ(fake.callsOf("hide").size(), 1u);
  EXPECT_TRUE(exitCodes.empty());
}

TEST(InitErrorBrief, FirstLineTrimmedAndCut) {
  const std::string long181(181, 'a');
  // Each of these characters takes three bytes in UTF-8. The expected cut at 180 * 3 = 540 bytes
  // shows that the limit counts characters, not bytes, and splits none.
  const std::string han181 = [] {
    std::string s;
    for (int i = 0; i < 181; ++i) s += "错";
    return s;
  }();
  struct Case {
    std::string error, brief;
  };
  // Exactly 180 characters stay whole; the 181st brings the cut and the three dots. Blank leading
  // lines are skipped before the first line is taken.
  const Case cases[] = {
      {"", ""},
      {" \n\t ", ""},
      {"  first line  \nsecond", "first line"},
      {"\n  after a blank first line", "after a blank first line"},
      {long181, std::string(180, 'a') + "..."},
      {std::string(180, 'a'), std::string(180, 'a')},
      {han181, han181.substr(0, 180 * 3) + "..."},
  };
  for (const auto& c : cases) EXPECT_EQ(initErrorBrief(c.error), c.brief) << c.error;
  // An empty brief leaves out the "错误详情" part altogether.
  EXPECT_EQ(initErrorMessage(""), "应用初始化失败，可能是另一个实例正在运行。\n\n请关闭其他实例后重试。");
}

TEST(DefaultTitle, ShowsTheFirstTwoVersionParts) {
  EXPECT_EQ(defaultTitle("1.4.27"), "泽卡罗 - V1.4");
  EXPECT_EQ(defaultTitle("unknown"), "泽卡罗 - Vunknown");
}

}  // namespace
}  // namespace zvk::app
