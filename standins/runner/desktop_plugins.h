// The desktop plug-ins of the stand-in runner: a modelled window (bounds,
// limits, visibility, title, close guard) that shows the app's page, the
// screens, the tray, connectivity that tests steer, URL opening, the
// clipboard and the device id.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "run_directory.h"
#include "runner/plugins.h"
#include "runner_host.h"

namespace zvk::standin {

struct DesktopOptions {
  // Opens the app's page; given the address of a launch file in the run
  // directory (the page's token never appears on a command line).
  std::function<void(const std::string& launchFile, const std::string& url)> openPage;
  Json displays = Json::array({{{"size", {{"width", 1920}, {"height", 1080}}},
                                {"visiblePosition", {{"x", 0}, {"y", 0}}},
                                {"visibleSize", {{"width", 1920}, {"height", 1040}}}}});
  std::vector<std::string> connectivity{"ethernet"};
};

class DesktopPlugins {
 public:
  DesktopPlugins(RunnerHost& host, const RunDirectory& runDir, DesktopOptions options);

  // Test steering: new connection kinds, sent to the app as a change.
  void setConnectivity(std::vector<std::string> kinds);
  // A window event as the user would cause it ("moved", "resized", "close").
  void windowEvent(const std::string& event, std::optional<runner::Rect> bounds = std::nullopt);

  // What the app made of the window and the tray (tests and the cli).
  Json state() const;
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
  Json trayMenu_ = Json::array();
  std::string clipboard_;
  std::vector<std::string> openedUrls_;
  std::optional<std::string> pageUrl_;
};

}  // namespace zvk::standin
