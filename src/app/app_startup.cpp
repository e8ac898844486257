/*
 * Runs the start as one coroutine, main(), which awaits the injected steps in order and ends in
 * either the init error screen or the root page. Window set-up and metric refreshes are spawned on
 * the runtime beside it, so they interleave with main() at its suspension points. Once the root
 * screen is reached, window events drive bounds saving, metric refreshes, hiding and log flushes.
 * Several coroutines copy the shared alive_ flag, which the destructor sets to false, to learn
 * after a suspension whether the object still exists.
 */
#include "app/app_startup.h"

#include "api/identity/crash_report_dsn.h"
#include "app/crash_reporting.h"
#include "app/init_error_app.h"
#include "core/async/spawn.h"
#include "core/async/with_timeout.h"
#include "core/log/logger.h"
#include "core/util/tools.h"
#include "shell/global.h"
#include "shell/theme.h"
#include "shell/tray_menu.h"
#include "ui/element/widgets.h"
#include "ui/nav/builder_page.h"
#include "ui/nav/route_navigator.h"

namespace zvk::app {

namespace {

core::Logger& log() { return core::Logger::get("/main"); }

// Until the shell's home screen lands: the title and the version.
ui::PagePtr placeholderRootPage() {
  using namespace ui;
  return BuilderPage::make([](const BuilderContext&) {
    return container({.fill = shell::plain::startGround, .align = Align::center},
                     column({text("泽卡罗Zevkaro", {.size = 28, .weight = 700}), gap(12),
                             text(defaultTitle(shell::Global::appVersion), {.size = 14, .color = shell::plain::startText})},
                            {.main = Align::center, .cross = Align::center}))
        .withKey("root");
  });
}

// The first frame is drawn once the loop has served the push.
Task<void> afterFirstFrame(std::function<void(bool)> after, bool safeMode) {
  auto executor = co_await asio::this_coro::executor;
  // Posting gives the loop a turn before the step runs, instead of calling it inline right after
  // the push.
  co_await asio::post(executor, useTask);
  after(safeMode);
}

void flushDiagnosticLogs() {
  if (auto* logs = CrashReporting::logs()) logs->flush();
}

}  // namespace

std::string defaultTitle(const std::string& appVersion) {
  // "unknown" goes round the shortening and gives "泽卡罗 - Vunknown", while "1.4.27" is cut to "泽卡罗
  // - V1.4".
  return "泽卡罗 - V" + (appVersion == "unknown" ? appVersion : core::Tools::getAppVersionDisplay(appVersion));
}

// Leaves themeDark and refreshScreenMetrics empty. refreshMetricsNow tests the latter before use;
// the former is handed to TitleBarDarkness::watch as it is.
StartupSteps StartupSteps::defaults() {
  StartupSteps steps;
  steps.loadBuildIdentity = [] { return shell::Global::loadBuildIdentity(); };
  steps.crashReportDsn = api::crashReportDsn();
  steps.initCrashReporting = [](std::string dsn) -> Task<bool> {
    auto executor = co_await asio::this_coro::executor;
    co_return co_await CrashReporting::init(executor, std::move(dsn));
  };
  steps.beforeRootScreen = [] { return CrashReporting::beforeRootScreen(); };
  steps.afterFirstFrame = [](bool safeMode) { CrashReporting::afterFirstFrame(safeMode); };
  steps.globalInit = [] { return shell::Global::init(); };
  // Read when called, which main() does only after globalInit gave false, so the text is the one
  // that failure left.
  steps.initError = [] { return shell::Global::initErrorText; };
  steps.initTrayMenu = [] { return shell::DesktopTrayMenu::initTrayMenu(); };
  steps.rootPage = placeholderRootPage;
  steps.clearStore = []() -> Task<void> {
    // The local handle is held through the await. Without a storage the step ends at once, and the
    // close goes on.
    if (auto storage = shell::Global::storage) co_await storage->clear();
  };
  return steps;
}

// saver_ is given window_, so window_ has to stay declared before it. Its spawning callback
// reaches runtime_ through this and must not be called after the object is gone.
AppStartup::AppStartup(ui::Runtime& runtime, runner::Channels& channels, StartupSteps steps,
                       std::function<void(int)> exit)
    : runtime_(&runtime),
      channels_(&channels),
      steps_(std::move(steps)),
      exit_(std::move(exit)),
      window_(channels),
      screenPlugin_(channels),
      tray_(channels),
      saver_([this](Task<void> task) { runtime_->spawn(std::move(task)); }, window_) {}

// The flag falls first. Suspended coroutines hold their own shared copy of it, so they can still
// read it after this object's members are destroyed. titleBar_ is null when the start never got to
// the root screen.
AppStartup::~AppStartup() {
  *alive_ = false;
  CrashReporting::shutdown();
  flushDiagnosticLogs();
  if (titleBar_) titleBar_->dispose();
}

Task<void> AppStartup::main() {
  auto alive = alive_;
  co_await steps_.loadBuildIdentity();
  CrashReporting::wireReports(runtime_->executor());
  if (!steps_.crashReportDsn.empty() && steps_.initCrashReporting) {
    try {
      auto init = steps_.initCrashReporting(steps_.crashReportDsn);
      // The result is dropped: a false or a timeout leads on to the next step just as success
      // does. What depends on crash reporting asks CrashReporting::ready() further down.
      co_await core::withTimeout(std::move(init), std::chrono::seconds(3));
    } catch (const std::exception&) {
      // Runs without crash reporting.
    }
  }
  // The feedback prompt may need the window before the root screen exists.
  CrashReporting::setFeedbackWindow(runtime_);
  core::Logger::get("/firebase").log("非安卓平台，跳过Firebase初始化");
  const bool ok = co_await steps_.globalInit();
  // The object may have been destroyed while the step was suspended, and everything below uses
  // members.
  if (!*alive) co_return;
  auto& nav = runtime_->navigator();
  if (!ok) {
    screen_ = Screen::initError;
    nav.push(makeInitErrorApp(initErrorMessage(steps_.initError()), [this, alive] {
      if (*alive) runtime_->spawn(closeAfterInitError());
    }));
    // Returning here leaves the tray, the window plugin and both event subscriptions untouched, so
    // after a failed start no window event reaches onWindowEvent.
    co_return;
  }
  co_await setUpTray();
  if (!*alive) co_return;
  const bool windowReady = co_await window_.ensureInitialized();
  if (windowReady) {
    // Spawned, not awaited: the root page is pushed without waiting for the window to be ready to
    // show. A window that did not initialize skips this set-up, but still gets the root screen.
    runtime_->spawn(setUpWindowDetached());
  } else {
    log().log("windowManager 初始化失败（已忽略继续启动）: 窗口插件未应答");
  }
  if (!*alive) co_return;
  screen_ = Screen::root;
  // Subscribed only now, after globalInit succeeded. The callback captures this without the flag,
  // so the subscription is kept as a member.
  windowEvents_ = channels_->subscribe(runner::kWindowEvents, [this](const Json& event) { onWindowEvent(event); });
  trayEvents_ = channels_->subscribe(runner::kTrayEvents, [](const Json& event) {
    shell::DesktopTrayMenu::handleTrayEvent(event);
  });
  // Has to run before the push, and its answer is kept for the step after the first frame. An
  // empty step counts as no safe mode.
  const bool safeMode = steps_.beforeRootScreen && steps_.beforeRootScreen();
  nav.push(steps_.rootPage(), "/");
  if (CrashReporting::ready()) CrashReporting::installThemeTag(*runtime_);
  if (steps_.afterFirstFrame) runtime_->spawn(afterFirstFrame(steps_.afterFirstFrame, safeMode));
  titleBar_ = TitleBarDarkness::watch(*runtime_, steps_.themeDark);
  // With this set, a close is answered by hideIfCloseIsPrevented, which hides the window and
  // leaves the process running.
  co_await window_.setPreventClose(true);
}

// The tray is optional to the start: exceptions are logged and end here. If initTrayMenu throws,
// the tooltip is not set either.
Task<void> AppStartup::setUpTray() {
  try {
    co_await steps_.initTrayMenu();
    auto title = defaultTitle(shell::Global::appVersion);
    const bool shown = co_await tray_.setToolTip(std::move(title));
    if (!shown) {
      log().log("设置托盘工具提示失败: 托盘插件未应答");
    }
  } catch (const std::exception& e) {
    log().log(std::string("初始化托盘菜单失败: ") + e.what());
  }
}

Task<void> AppStartup::setUpWindowDetached() {
  auto alive = alive_;
  const bool ready = co_await window_.waitUntilReadyToShow();
  if (!ready) {
    log().log("windowManager.waitUntilReadyToShow 链失败（已忽略）: 窗口未就绪");
    co_return;
  }
  if (!*alive) co_return;
  co_await setUpWindow(window_, screenPlugin_, defaultTitle(shell::Global::appVersion), [this, alive] {
    if (*alive) refreshMetrics();
  });
}

// Waits, bounded, for the store clear: ending at once can leave it half cleared.
Task<void> AppStartup::closeAfterInitError() {
  auto alive = alive_;
  try {
    auto clearing = steps_.clearStore();
    // A clear of 1.2 s ends the wait after 1.2 s; one that hangs is given up on after
    // kClearStoreWait, 3 s.
    const bool cleared = co_await core::withTimeout(std::move(clearing), kClearStoreWait);
    if (!cleared) log().log("清除存储超时，仍然退出");
  } catch (const std::exception& e) {
    log().log(std::string("清除存储失败: ") + e.what());
  }
  // Reached after a finished, failed or timed-out clear alike, and with code 0 in each case.
  if (*alive && exit_) exit_(0);
}

// An event that is not an object, or has no "event" key, gives an empty name and matches no
// branch. "resize" only refreshes the metrics; "resized" and "moved" also restart the delayed save
// of the bounds.
void AppStartup::onWindowEvent(const Json& event) {
  const auto name = event.is_object() ? event.value("event", std::string()) : std::string();
  if (name == "moved") {
    log().log("onWindowMoved");
    saver_.saveDebounced();
  } else if (name == "resized") {
    log().log("onWindowResized");
    refreshMetrics();
    saver_.saveDebounced();
  } else if (name == "resize") {
    refreshMetrics();
  } else if (name == "close") {
    runtime_->spawn(hideIfCloseIsPrevented());
  } else if (name == "hide" || name == "minimize") {
    flushDiagnosticLogs();
  }
}

Task<void> AppStartup::hideIfCloseIsPrevented() {
  auto alive = alive_;
  // The window itself is asked, so a close that is not prevented is left alone here.
  const bool prevented = co_await window_.isPreventClose();
  if (prevented && *alive) {
    co_await window_.hide();
    flushDiagnosticLogs();
  }
}

// Event handlers are plain functions and cannot await the window's bounds, so the work is spawned.
void AppStartup::refreshMetrics() { runtime_->spawn(refreshMetricsNow()); }

Task<void> AppStartup::refreshMetricsNow() {
  auto alive = alive_;
  // A missing answer or an empty size, say 0x700, leaves the cached metrics as they were.
  const auto bounds = co_await window_.getBounds();
  // The layout's own size comes from the surface; only the scaling cache follows the window.
  if (!*alive || !bounds || bounds->width <= 0 || bounds->height <= 0) co_return;
  if (steps_.refreshScreenMetrics) steps_.refreshScreenMetrics(*bounds);
}

}  // namespace zvk::app
