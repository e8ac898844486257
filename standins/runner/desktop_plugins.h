// The desktop plug-ins of the stand-in runner: a modelled window (bounds,
// limits, visibility, title, close guard) that shows the app's page, the
// screens, the tray, connectivity that tests steer, the clipboard, the device
// id, and the file dialogs and link opening (opener_plugins.h).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "opener_plugins.h"
#include "run_directory.h"
#include "runner/plugins.h"
#include "runner_host.h"

namespace zvk::standin {

// The stand-in desktop as the app's page draws it: events are the whole model
// ({"window", "display", "taskbar", "tray"}) after every change; the method
// "gesture" takes what the user did on the page.
inline constexpr char kDesktopChannel[] = "com.zevkaro.standin/desktop";
// The strip under the viewport that holds the task bar and the tray.
inline constexpr double kTaskbarHeight = 40;

struct DesktopOptions {
  // Opens the app's page; given the address of a launch file in the run
  // directory (the page's token never appears on a command line).
  std::function<void(const std::string& launchFile, const std::string& url)> openPage;
  // The page's viewport as Chromium opens it; the page reports its own once it runs.
  Json displays = Json::array({{{"size", {{"width", 1280}, {"height", 860}}},
                                {"visiblePosition", {{"x", 0}, {"y", 0}}},
                                {"visibleSize", {{"width", 1280}, {"height", 820}}}}});
  std::vector<std::string> connectivity{"ethernet"};
};

class DesktopPlugins {
 public:
  DesktopPlugins(RunnerHost& host, const RunDirectory& runDir, DesktopOptions options);

  // Test steering: new connection kinds, sent to the app as a change.
  void setConnectivity(std::vector<std::string> kinds);
  // A window event as the user would cause it ("moved", "resized", "close").
  void windowEvent(const std::string& event, std::optional<runner::Rect> bounds = std::nullopt);
  // A gesture of the user on the page: {"type": "display" | "move" | "moveEnd" |
  // "resize" | "resizeEnd" | "close" | "trayClick" | "trayRightClick" |
  // "trayItem" | "trayDismiss", ...}. False for one it does not know.
  bool gesture(const Json& g);
  // Runs when the window is asked to show while no page is open (the browser was closed).
  void onShowWithoutPage(std::function<void()> f) { showWithoutPage_ = std::move(f); }
  void setPageOpen(bool open) { pageOpen_ = open; }

  // What the app made of the window and the tray, the links it opened and the
  // file dialogs it showed (tests and the cli).
  Json state() const;
  OpenerPlugins& openers() { return openers_; }
  // What the page draws.
  Json model() const;
  const std::optional<std::string>& pageUrl() const { return pageUrl_; }

 private:
  RunnerHost* host_;
  const RunDirectory* runDir_;
  DesktopOptions options_;
  runner::Rect bounds_{0, 0, 800, 600};
  Json limits_ = Json::object();
  bool visible_ = false;
  bool skipTaskbar_ = true;
  bool preventClose_ = false;
  std::string title_;
  std::string toolTip_;
  std::string trayIcon_;
  Json trayMenu_ = Json::array();
  std::string clipboard_;
  std::optional<std::string> pageUrl_;
  bool titleBarDark_ = false;
  bool trayMenuOpen_ = false;
  bool pageOpen_ = true;
  std::function<void()> showWithoutPage_;
  OpenerPlugins openers_;

  void changed();
  void show();
  runner::Rect visibleArea() const;
  runner::Rect clampToLimits(runner::Rect r) const;
};

}  // namespace zvk::standin
