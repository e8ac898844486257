#include "desktop_plugins.h"

#include <fstream>

namespace zvk::standin {

namespace {

using namespace runner;

double number(const Json& a, const char* key, double fallback) {
  return a.is_object() && a.value(key, Json()).is_number() ? a[key].get<double>() : fallback;
}

// The launch page only redirects; it lives in the owner-only run directory.
std::string launchPage(const std::string& url) {
  const Json quoted = url;
  return "<!doctype html><meta charset=\"utf-8\"><meta name=\"referrer\" content=\"no-referrer\">"
         "<title>泽卡罗Zevkaro</title><script>location.replace(" +
         quoted.dump() + ");</script>\n";
}

std::string machineId() {
  std::ifstream in("/etc/machine-id");
  std::string id;
  std::getline(in, id);
  return id;
}

}  // namespace

DesktopPlugins::DesktopPlugins(RunnerHost& host, const RunDirectory& runDir, DesktopOptions options)
    : host_(&host), runDir_(&runDir), options_(std::move(options)) {
  auto on = [this](const char* channel, const char* method, std::function<CallResult(const Json&)> f) {
    host_->method(channel, method, [f](Json a) -> Task<CallResult> { co_return f(a); });
  };
  auto yes = [](const Json&) { return CallResult::reply(true); };
  on(kWindowPlugin, "ensureInitialized", yes);
  on(kWindowPlugin, "waitUntilReadyToShow", yes);
  on(kWindowPlugin, "setMinimumSize", [this](const Json& a) {
    limits_["min"] = a;
    return CallResult::reply(true);
  });
  on(kWindowPlugin, "setMaximumSize", [this](const Json& a) {
    limits_["max"] = a;
    return CallResult::reply(true);
  });
  on(kWindowPlugin, "setSize", [this](const Json& a) {
    bounds_.width = number(a, "width", bounds_.width);
    bounds_.height = number(a, "height", bounds_.height);
    return CallResult::reply(true);
  });
  on(kWindowPlugin, "center", [this](const Json&) {
    const auto display = ScreenPlugin::parseDisplay(options_.displays.empty() ? Json() : options_.displays[0]);
    if (display) {
      bounds_.x = display->visible.x + (display->visible.width - bounds_.width) / 2;
      bounds_.y = display->visible.y + (display->visible.height - bounds_.height) / 2;
    }
    return CallResult::reply(true);
  });
  on(kWindowPlugin, "setBounds", [this](const Json& a) {
    bounds_ = {number(a, "x", bounds_.x), number(a, "y", bounds_.y), number(a, "width", bounds_.width),
               number(a, "height", bounds_.height)};
    return CallResult::reply(true);
  });
  on(kWindowPlugin, "getBounds", [this](const Json&) { return CallResult::reply(bounds_.toJson()); });
  on(kWindowPlugin, "show", [this](const Json&) {
    visible_ = true;
    return CallResult::reply(true);
  });
  on(kWindowPlugin, "hide", [this](const Json&) {
    visible_ = false;
    return CallResult::reply(true);
  });
  on(kWindowPlugin, "setSkipTaskbar", [this](const Json& a) {
    skipTaskbar_ = a.is_object() && a.value("skip", false);
    return CallResult::reply(true);
  });
  on(kWindowPlugin, "setTitle", [this](const Json& a) {
    title_ = a.is_object() ? a.value("title", std::string()) : std::string();
    return CallResult::reply(true);
  });
  on(kWindowPlugin, "setPreventClose", [this](const Json& a) {
    preventClose_ = a.is_object() && a.value("prevent", false);
    return CallResult::reply(true);
  });
  on(kWindowPlugin, "isPreventClose", [this](const Json&) { return CallResult::reply(preventClose_); });
  on(kWindowPlugin, "openPage", [this](const Json& a) {
    const auto url = a.is_object() ? a.value("url", std::string()) : std::string();
    if (url.rfind("http://127.0.0.1:", 0) != 0) return CallResult::failure("bad_url", "only the app's own page is shown");
    pageUrl_ = url;
    runDir_->write("window.html", launchPage(url));
    visible_ = true;
    if (options_.openPage) options_.openPage(runDir_->file("window.html"), url);
    return CallResult::reply(true);
  });
  on(kProxyServiceChannel, "restoreWindow", [this](const Json&) {
    visible_ = true;
    return CallResult::reply(true);
  });
  on(kProxyServiceChannel, "setTitleBarDarkMode", [](const Json&) { return CallResult::reply(nullptr); });

  on(kScreenPlugin, "getAllDisplays", [this](const Json&) { return CallResult::reply(options_.displays); });

  on(kTrayPlugin, "setIcon", yes);
  on(kTrayPlugin, "setToolTip", [this](const Json& a) {
    toolTip_ = a.is_object() ? a.value("text", std::string()) : std::string();
    return CallResult::reply(true);
  });
  on(kTrayPlugin, "setContextMenu", [this](const Json& a) {
    trayMenu_ = a.is_object() ? a.value("items", Json::array()) : Json::array();
    return CallResult::reply(true);
  });
  on(kTrayPlugin, "destroy", yes);

  on(kConnectivityPlugin, "check", [this](const Json&) { return CallResult::reply(options_.connectivity); });

  on(kUrlPlugin, "launch", [this](const Json& a) {
    const auto url = a.is_object() ? a.value("url", std::string()) : std::string();
    // The stand-in opens nothing; it records what the app asked for.
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) return CallResult::reply(false);
    openedUrls_.push_back(url);
    return CallResult::reply(true);
  });

  on(kClipboardPlugin, "setData", [this](const Json& a) {
    clipboard_ = a.is_object() ? a.value("text", std::string()) : std::string();
    return CallResult::reply(true);
  });
  on(kClipboardPlugin, "getData", [this](const Json&) { return CallResult::reply(clipboard_); });

  on(kDeviceIdPlugin, "getId", [](const Json&) { return CallResult::reply(machineId()); });
}

void DesktopPlugins::setConnectivity(std::vector<std::string> kinds) {
  options_.connectivity = std::move(kinds);
  host_->emit(kConnectivityEvents, options_.connectivity);
}

void DesktopPlugins::windowEvent(const std::string& event, std::optional<Rect> bounds) {
  if (bounds) bounds_ = *bounds;
  if (event == "close" && !preventClose_) visible_ = false;
  host_->emit(kWindowEvents, {{"event", event}});
}

Json DesktopPlugins::state() const {
  return {{"bounds", bounds_.toJson()}, {"limits", limits_},   {"visible", visible_},
          {"skipTaskbar", skipTaskbar_}, {"title", title_},    {"preventClose", preventClose_},
          {"toolTip", toolTip_},        {"trayMenu", trayMenu_}, {"openedUrls", openedUrls_},
          {"connectivity", options_.connectivity}};
}

}  // namespace zvk::standin
