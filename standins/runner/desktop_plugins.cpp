/*
 * Models the desktop in memory: handlers registered in the constructor read or set fields for the
 * window, tray, displays, connectivity and clipboard. Handlers registered through the `on` helper
 * call changed() once they have run, which sends the whole model to the page while something
 * listens on kDesktopChannel. In the other direction gesture() turns what the user did on the page
 * into new bounds and flags, and into window and tray events for the app. The handlers hold
 * `this`, so the object must stay in place for as long as the host can call them.
 */
#include "desktop_plugins.h"

#include <algorithm>
#include <cmath>
#include <fstream>

namespace zvk::standin {

namespace {

using namespace runner;

// Returns the fallback for a non-object, a missing key or a value that is not a number. The check
// comes before a[key] because the const operator[] of Json must not be used with a missing key.
double number(const Json& a, const char* key, double fallback) {
  return a.is_object() && a.value(key, Json()).is_number() ? a[key].get<double>() : fallback;
}

// The launch page only redirects; it lives in the owner-only run directory.
std::string launchPage(const std::string& url) {
  // A JSON string is also a JavaScript string literal, so dump() supplies the quotes and the
  // escapes.
  const Json quoted = url;
  // location.replace() leaves no history entry for this page, so the browser's back button does
  // not lead to it.
  return "<!doctype html><meta charset=\"utf-8\"><meta name=\"referrer\" content=\"no-referrer\">"
         "<title>泽卡罗Zevkaro</title><script>location.replace(" +
         quoted.dump() + ");</script>\n";
}

// Only the first line counts. If the file cannot be read, the id stays empty.
std::string machineId() {
  std::ifstream in("/etc/machine-id");
  std::string id;
  std::getline(in, id);
  return id;
}

}  // namespace

DesktopPlugins::DesktopPlugins(RunnerHost& host, const RunDirectory& runDir, DesktopOptions options)
    : host_(&host), runDir_(&runDir), options_(std::move(options)), openers_(host) {
  // Every answered call may change what the page draws.
  auto on = [this](const char* channel, const char* method, std::function<CallResult(const Json&)> f) {
    // changed() also runs after calls that only read and after failures, and before the result is
    // returned to the caller.
    host_->method(channel, method, [this, f](Json a) -> Task<CallResult> {
      auto result = f(a);
      changed();
      co_return result;
    });
  };
  auto yes = [](const Json&) { return CallResult::reply(true); };
  on(kWindowPlugin, "ensureInitialized", yes);
  on(kWindowPlugin, "waitUntilReadyToShow", yes);
  // The limits are kept as they came. clampToLimits() reads them through number(), so a missing or
  // non-numeric entry acts as no limit.
  on(kWindowPlugin, "setMinimumSize", [this](const Json& a) {
    limits_["min"] = a;
    return CallResult::reply(true);
  });
  on(kWindowPlugin, "setMaximumSize", [this](const Json& a) {
    limits_["max"] = a;
    return CallResult::reply(true);
  });
  // A missing width or height keeps its current value. The app's own sizes are taken as given;
  // clampToLimits() applies to the user's resize gestures.
  on(kWindowPlugin, "setSize", [this](const Json& a) {
    bounds_.width = number(a, "width", bounds_.width);
    bounds_.height = number(a, "height", bounds_.height);
    return CallResult::reply(true);
  });
  // Centres on the first display's visible area: an 800 x 600 window in 1280 x 820 goes to x =
  // (1280 - 800) / 2 = 240 and y = (820 - 600) / 2 = 110. Without a usable display the window
  // stays where it is.
  on(kWindowPlugin, "center", [this](const Json&) {
    const auto display = ScreenPlugin::parseDisplay(options_.displays.empty() ? Json() : options_.displays[0]);
    if (display) {
      bounds_.x = display->visible.x + (display->visible.width - bounds_.width) / 2;
      bounds_.y = display->visible.y + (display->visible.height - bounds_.height) / 2;
    }
    return CallResult::reply(true);
  });
  on(kWindowPlugin, "setBounds", [this](const Json& a) {
    // Keys left out keep their present value, so a call with only x and y moves the window without
    // resizing it.
    bounds_ = {number(a, "x", bounds_.x), number(a, "y", bounds_.y), number(a, "width", bounds_.width),
               number(a, "height", bounds_.height)};
    return CallResult::reply(true);
  });
  on(kWindowPlugin, "getBounds", [this](const Json&) { return CallResult::reply(bounds_.toJson()); });
  on(kWindowPlugin, "show", [this](const Json&) {
    show();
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
  // windowEvent() reads this flag: while it is set, a close leaves the window visible and only the
  // event goes out.
  on(kWindowPlugin, "setPreventClose", [this](const Json& a) {
    preventClose_ = a.is_object() && a.value("prevent", false);
    return CallResult::reply(true);
  });
  on(kWindowPlugin, "isPreventClose", [this](const Json&) { return CallResult::reply(preventClose_); });
  on(kWindowPlugin, "openPage", [this](const Json& a) {
    const auto url = a.is_object() ? a.value("url", std::string()) : std::string();
    // rfind() with position 0 is a test for the prefix. A rejected address changes neither
    // pageUrl_ nor the launch file.
    if (url.rfind("http://127.0.0.1:", 0) != 0) return CallResult::failure("bad_url", "only the app's own page is shown");
    pageUrl_ = url;
    // The launch file has to be written before openPage gets its path. visible_ is set directly
    // and not through show(), so showWithoutPage_ does not run while the page is being opened.
    runDir_->write("window.html", launchPage(url));
    visible_ = true;
    if (options_.openPage) options_.openPage(runDir_->file("window.html"), url);
    return CallResult::reply(true);
  });
  on(kProxyServiceChannel, "restoreWindow", [this](const Json&) {
    show();
    return CallResult::reply(true);
  });
  on(kProxyServiceChannel, "setTitleBarDarkMode", [this](const Json& a) {
    titleBarDark_ = a.is_object() && a.value("isDark", false);
    return CallResult::reply(nullptr);
  });

  on(kScreenPlugin, "getAllDisplays", [this](const Json&) { return CallResult::reply(options_.displays); });

  // The app's icon asset ("assets/images/tray_icon.ico"); the page draws it
  // from the app's assets.
  on(kTrayPlugin, "setIcon", [this](const Json& a) {
    trayIcon_ = a.is_object() ? a.value("icon", std::string()) : std::string();
    return CallResult::reply(true);
  });
  on(kTrayPlugin, "setToolTip", [this](const Json& a) {
    toolTip_ = a.is_object() ? a.value("text", std::string()) : std::string();
    return CallResult::reply(true);
  });
  on(kTrayPlugin, "setContextMenu", [this](const Json& a) {
    trayMenu_ = a.is_object() ? a.value("items", Json::array()) : Json::array();
    return CallResult::reply(true);
  });
  // The flag stays set until a tray gesture (click, item or dismiss) clears it.
  on(kTrayPlugin, "popUpContextMenu", [this](const Json&) {
    trayMenuOpen_ = true;
    return CallResult::reply(true);
  });
  on(kTrayPlugin, "destroy", yes);
  // "bad_gesture" also covers a known type whose numbers are missing or out of range, since
  // gesture() returns false for both.
  on(kDesktopChannel, "gesture", [this](const Json& a) {
    return gesture(a) ? CallResult::reply(true) : CallResult::failure("bad_gesture", "unknown gesture");
  });
  // A page that starts listening gets the full model at once, so it need not wait for the next
  // change to draw.
  host_->onListen([this](const std::string& channel, bool listening) {
    if (channel == kDesktopChannel && listening) changed();
  });

  on(kConnectivityPlugin, "check", [this](const Json&) { return CallResult::reply(options_.connectivity); });

  // Without an object there is nothing to search, so end() stands in and the next line rejects the
  // call. An empty text is accepted. The event sent to the page holds only "clipboard", unlike the
  // model that changed() sends on the same channel.
  on(kClipboardPlugin, "setData", [this](const Json& a) {
    const auto text = a.is_object() ? a.find("text") : a.end();
    if (!a.is_object() || text == a.end() || !text->is_string()) return CallResult::failure("bad_argument", "no text");
    clipboard_ = text->get<std::string>();
    // The page puts it on the browser's clipboard, the one the user pastes from here.
    if (host_->listening(kDesktopChannel)) host_->emit(kDesktopChannel, {{"clipboard", clipboard_}});
    return CallResult::reply(true);
  });
  on(kClipboardPlugin, "getData", [this](const Json&) { return CallResult::reply(clipboard_); });

  on(kDeviceIdPlugin, "getId", [](const Json&) { return CallResult::reply(machineId()); });
}

// Stored before the event goes out, so a "check" made in answer to it already returns the new
// kinds.
void DesktopPlugins::setConnectivity(std::vector<std::string> kinds) {
  options_.connectivity = std::move(kinds);
  host_->emit(kConnectivityEvents, options_.connectivity);
}

// Bounds and visibility are updated before the event, so an app that asks for getBounds on
// receiving it gets the new values.
void DesktopPlugins::windowEvent(const std::string& event, std::optional<Rect> bounds) {
  if (bounds) bounds_ = *bounds;
  if (event == "close" && !preventClose_) visible_ = false;
  host_->emit(kWindowEvents, {{"event", event}});
  changed();
}

void DesktopPlugins::changed() {
  if (host_->listening(kDesktopChannel)) host_->emit(kDesktopChannel, model());
}

// Sends nothing to the page itself; the handlers that call it are followed by changed().
void DesktopPlugins::show() {
  visible_ = true;
  if (!pageOpen_ && showWithoutPage_) showWithoutPage_();
}

Rect DesktopPlugins::visibleArea() const {
  const auto display = ScreenPlugin::parseDisplay(options_.displays.empty() ? Json() : options_.displays[0]);
  return display ? display->visible : Rect{0, 0, 1280, 820};
}

// Changes the size only. std::clamp needs its lower end not to exceed the upper one, so the upper
// end is at least the minimum: with min 400 and max 300 the width becomes 400.
Rect DesktopPlugins::clampToLimits(Rect r) const {
  auto limit = [this](const char* which, const char* key, double fallback) {
    const auto it = limits_.find(which);
    return it == limits_.end() ? fallback : number(*it, key, fallback);
  };
  r.width = std::clamp(r.width, limit("min", "width", 1), std::max(limit("min", "width", 1), limit("max", "width", 1e6)));
  r.height =
      std::clamp(r.height, limit("min", "height", 1), std::max(limit("min", "height", 1), limit("max", "height", 1e6)));
  return r;
}

bool DesktopPlugins::gesture(const Json& g) {
  const auto type = g.is_object() ? g.value("type", std::string()) : std::string();
  // Called only after a type has matched, which means g is an object. NaN and infinity count as
  // missing, because a NaN compares false with both ends of a clamp and would end up in bounds_.
  auto finite = [&g](const char* key) -> std::optional<double> {
    const auto it = g.find(key);
    if (it == g.end() || !it->is_number()) return std::nullopt;
    const double v = it->get<double>();
    return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
  };
  if (type == "display") {
    const auto w = finite("width"), h = finite("height");
    // The lower bound also keeps the visible height positive once the strip is taken off: 200 - 40
    // = 160.
    if (!w || !h || *w < 200 || *h < 200 || *w > 20000 || *h > 20000) return false;
    options_.displays = Json::array({{{"size", {{"width", *w}, {"height", *h}}},
                                      {"visiblePosition", {{"x", 0}, {"y", 0}}},
                                      {"visibleSize", {{"width", *w}, {"height", *h - kTaskbarHeight}}}}});
    // The window stays reachable on a smaller page: its title bar inside the viewport.
    const auto area = visibleArea();
    // The inner max keeps the range valid when the window is wider than the area. In an area 1000
    // wide, an 800 wide window at x = 480 moves to 200, and a 1200 wide one goes to 0.
    bounds_.x = std::clamp(bounds_.x, area.x, std::max(area.x, area.right() - bounds_.width));
    bounds_.y = std::clamp(bounds_.y, area.y, std::max(area.y, area.bottom() - bounds_.height));
    changed();
    return true;
  }
  if (type == "move" || type == "moveEnd") {
    const auto x = finite("x"), y = finite("y");
    if (!x || !y) return false;
    // At least 80 of the window's width stays in view: 800 wide in an area of 1280, x runs from
    // -720 to 1200.
    const auto area = visibleArea();
    // A window may hang off the sides, never lose its title bar off the top or under the strip.
    bounds_.x = std::clamp(*x, area.x - bounds_.width + 80, area.right() - 80);
    // The lowest y leaves 32 above the strip, so 788 in an area 820 high.
    bounds_.y = std::clamp(*y, area.y, area.bottom() - 32);
    // Steps of a drag only redraw the page; the app hears "moved" once, at the end. windowEvent()
    // calls changed() itself.
    if (type == "moveEnd") {
      windowEvent("moved");
    } else {
      changed();
    }
    return true;
  }
  if (type == "resize" || type == "resizeEnd") {
    const auto w = finite("width"), h = finite("height");
    if (!w || !h) return false;
    // The top left corner stays fixed and only the size follows the pointer.
    bounds_ = clampToLimits({bounds_.x, bounds_.y, *w, *h});
    windowEvent(type == "resize" ? "resize" : "resized");
    return true;
  }
  if (type == "close") {
    windowEvent("close");
    return true;
  }
  if (type == "trayClick" || type == "trayRightClick") {
    const std::string button = type == "trayClick" ? "mouse" : "rightMouse";
    // Closed before the events go out, so a popUpContextMenu that the app sends in answer to the
    // click is not undone here.
    trayMenuOpen_ = false;
    host_->emit(kTrayEvents, {{"event", button + "Down"}});
    host_->emit(kTrayEvents, {{"event", button + "Up"}});
    changed();
    return true;
  }
  if (type == "trayItem") {
    const auto it = g.find("id");
    if (it == g.end() || !it->is_number_integer()) return false;
    trayMenuOpen_ = false;
    // The id goes as clicked; the app decides whether it still names an item.
    host_->emit(kTrayEvents, {{"event", "menuItemClick"}, {"id", *it}});
    changed();
    return true;
  }
  // Only the page's picture changes; the app gets no tray event.
  if (type == "trayDismiss") {
    trayMenuOpen_ = false;
    changed();
    return true;
  }
  return false;
}

Json DesktopPlugins::model() const {
  const auto area = visibleArea();
  return {{"window",
           {{"bounds", bounds_.toJson()},
            {"visible", visible_},
            {"title", title_},
            {"limits", limits_},
            {"titleBarDark", titleBarDark_}}},
          {"display", {{"visible", area.toJson()}}},
          {"taskbar", {{"height", kTaskbarHeight}, {"showsWindow", visible_ && !skipTaskbar_}}},
          {"tray", {{"icon", trayIcon_}, {"toolTip", toolTip_}, {"menu", trayMenu_}, {"menuOpen", trayMenuOpen_}}}};
}

Json DesktopPlugins::state() const {
  Json state = {{"bounds", bounds_.toJson()}, {"limits", limits_},   {"visible", visible_},
                {"skipTaskbar", skipTaskbar_}, {"title", title_},    {"preventClose", preventClose_},
                {"toolTip", toolTip_},        {"trayMenu", trayMenu_}, {"connectivity", options_.connectivity},
                {"titleBarDark", titleBarDark_}};
  // Keys of the openers' state replace keys of the same name set above.
  state.update(openers_.state());
  return state;
}

}  // namespace zvk::standin
