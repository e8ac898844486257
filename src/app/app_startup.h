// The interactive start: build identity, crash reporting, the global state,
// then the tray, the window and the root screen, or the init error screen.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/title_bar_darkness.h"
#include "app/window_bounds.h"
#include "runner/channels.h"
#include "runner/plugins.h"
#include "ui/page/runtime.h"

namespace zvk::app {

// The start-up's steps that other parts of the application own. The defaults
// are those steps as they stand; steps of later work are no-op seams.
struct StartupSteps {
  std::function<Task<void>()> loadBuildIdentity;
  // The crash-report DSN (ZVK_CRASH_REPORT_DSN); empty: not configured.
  std::string crashReportDsn;
  // Gives true when crash reporting is ready; waited for at most 3 s.
  std::function<Task<bool>(std::string dsn)> initCrashReporting;
  // The instrumented start around the root screen: the first gives whether
  // the runner started in safe mode, the second runs after the first frame.
  std::function<bool()> beforeRootScreen;
  std::function<void(bool safeMode)> afterFirstFrame;
  std::function<Task<bool>()> globalInit;
  std::function<std::string()> initError;
  std::function<Task<void>()> initTrayMenu;
  // The root screen once the start succeeded.
  std::function<ui::PagePtr()> rootPage;
  // Clears the whole store, when there is one.
  std::function<Task<void>()> clearStore;
  // The theme's darkness: true or false for a fixed mode, nullopt for the system's.
  std::function<std::optional<bool>()> themeDark;
  // The cached screen metrics the screens scale by, from the window's bounds.
  std::function<void(const runner::Rect& bounds)> refreshScreenMetrics;

  static StartupSteps defaults();
};

// "泽卡罗 - V" and the first two parts of the version ("unknown" unchanged).
std::string defaultTitle(const std::string& appVersion);

class AppStartup {
 public:
  enum class Screen { none, root, initError };
  // How long "关闭应用" waits for the store clear before the process ends.
  static constexpr core::Clock::Ms kClearStoreWait{3'000};

  // `exit` ends the process with a code.
  AppStartup(ui::Runtime& runtime, runner::Channels& channels, StartupSteps steps, std::function<void(int)> exit);
  ~AppStartup();
  AppStartup(const AppStartup&) = delete;
  AppStartup& operator=(const AppStartup&) = delete;

  Task<void> main();
  Screen screen() const { return screen_; }

 private:
  Task<void> setUpTray();
  Task<void> setUpWindowDetached();
  Task<void> closeAfterInitError();
  void onWindowEvent(const Json& event);
  void refreshMetrics();
  Task<void> refreshMetricsNow();
  Task<void> hideIfCloseIsPrevented();

  ui::Runtime* runtime_;
  runner::Channels* channels_;
  StartupSteps steps_;
  std::function<void(int)> exit_;
  runner::WindowPlugin window_;
  runner::ScreenPlugin screenPlugin_;
  runner::TrayPlugin tray_;
  WindowBoundsSaver saver_;
  runner::Subscription windowEvents_;
  runner::Subscription trayEvents_;
  std::shared_ptr<TitleBarDarkness> titleBar_;
  Screen screen_ = Screen::none;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zvk::app
