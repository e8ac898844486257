/*
 * Places the main window at start-up and stores its bounds after it moves. setUpWindow passes the
 * stored setting through readSavedDesktopWindowBounds, which rejects it whole if one field is bad,
 * and then through clampBoundsToVisibleArea; nullopt from either leads to the default size,
 * centred. In the other direction, saveDebounced starts a pause, and only the pause with the
 * newest generation goes on to save. Both directions share the key "desktopWindowBounds".
 */
#include "app/window_bounds.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/async/spawn.h"
#include "core/log/logger.h"
#include "core/settings/settings.h"

namespace zvk::app {

namespace {

core::Logger& log() { return core::Logger::get("/main"); }

// Doubles as the log lines show them: 480.0, 100.5.
std::string num(double d) {
  char buffer[32];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d);
  std::string text(buffer, ec == std::errc() ? end : buffer);
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

bool inRange(double v, double low, double high) { return v >= low && v <= high; }

}  // namespace

std::optional<double> asFiniteDouble(const Json& value) {
  double d = 0;
  if (value.is_number()) {
    d = value.get<double>();
  } else if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::nullopt;
    const auto last = text.find_last_not_of(" \t\r\n");
    const char* begin = text.data() + first;
    const char* end = text.data() + last + 1;
    // std::from_chars takes neither leading blanks nor a plus sign, so both are stepped over: "
    // +12.5 " is read as 12.5.
    if (*begin == '+') ++begin;
    const auto [ptr, ec] = std::from_chars(begin, end, d);
    // The whole text must be used up: "1e" stops after the 1, which leaves ptr before end.
    if (ec != std::errc() || ptr != end) return std::nullopt;
  } else {
    return std::nullopt;
  }
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

std::optional<Rect> readSavedDesktopWindowBounds(const Json& setting) {
  // Json::value throws on anything but an object, so this test comes first; a missing key then
  // yields null, which asFiniteDouble turns into nullopt.
  if (!setting.is_object()) return std::nullopt;
  auto field = [&](const char* key) { return asFiniteDouble(setting.value(key, Json())); };
  const auto x = field("x"), y = field("y"), width = field("width"), height = field("height");
  if (!x || !y || !width || !height) return std::nullopt;
  if (!inRange(*width, kMinWindowWidth, kMaxWindowWidth) || !inRange(*height, kMinWindowHeight, kMaxWindowHeight) ||
      !inRange(*x, -10000, 10000) || !inRange(*y, -10000, 10000)) {
    return std::nullopt;
  }
  return Rect{*x, *y, *width, *height};
}

std::optional<Rect> clampToDisplays(const Rect& saved, const std::vector<runner::Display>& displays) {
  if (displays.empty()) return std::nullopt;
  const double cx = saved.x + saved.width / 2, cy = saved.y + saved.height / 2;
  const auto holding = std::find_if(displays.begin(), displays.end(), [&](const runner::Display& d) {
    const auto& v = d.visible;
    // Right and bottom edges are excluded, so a centre at x = 1920 between two adjoining displays
    // belongs to the right one only.
    return v.x <= cx && cx < v.right() && v.y <= cy && cy < v.bottom();
  });
  const Rect visible = (holding == displays.end() ? displays.front() : *holding).visible;
  // Also keeps std::clamp valid, whose lower bound must not exceed its upper. A 500x700 window at
  // 1800,900 in a 1920x1040 area has the upper bounds 1420 and 340 and moves there.
  if (saved.width > visible.width || saved.height > visible.height) return std::nullopt;
  return Rect{std::clamp(saved.x, visible.x, visible.right() - saved.width),
              std::clamp(saved.y, visible.y, visible.bottom() - saved.height), saved.width, saved.height};
}

Task<std::optional<Rect>> clampBoundsToVisibleArea(Rect saved, runner::ScreenPlugin& screen) {
  const auto displays = co_await screen.displays();
  // A failed query keeps the saved place, whereas an empty list of displays gives nullopt and so
  // the default placement.
  if (!displays) {
    log().log("clamp 窗口位置失败（回退原保存值）: 屏幕信息不可用");
    co_return saved;
  }
  co_return clampToDisplays(saved, *displays);
}

Task<void> setUpWindow(runner::WindowPlugin& window, runner::ScreenPlugin& screen, std::string title,
                       std::function<void()> refreshMetrics) {
  // On a screen lower than the window's usual height (800x600 less its task bar)
  // the window fits the screen: its content scrolls rather than running under the task bar.
  double fit = kDefaultWindowHeight;
  const auto displays = co_await screen.displays();
  if (displays && !displays->empty() && (*displays)[0].visible.height > 0) fit = std::min(fit, (*displays)[0].visible.height);
  // The minimum drops along with fit, or the size set below could fall under it: with 560 visible,
  // both are 560.
  co_await window.setMinimumSize(kMinWindowWidth, std::min(kMinWindowHeight, fit));
  co_await window.setMaximumSize(kMaxWindowWidth, kMaxWindowHeight);
  std::optional<Rect> bounds;
  if (core::Settings::initialized()) {
    if (auto saved = readSavedDesktopWindowBounds(core::Settings::getSystem("desktopWindowBounds"))) {
      bounds = co_await clampBoundsToVisibleArea(*saved, screen);
    }
  }
  if (!bounds) {
    log().log("auto set size+center, " + num(kDefaultWindowWidth) + "x" + num(fit));
    co_await window.setSize(kDefaultWindowWidth, fit);
    co_await window.center();
  } else {
    log().log("restore window bounds: " + num(bounds->x) + "," + num(bounds->y) + "," + num(bounds->width) + "x" +
              num(bounds->height));
    co_await window.setBounds(*bounds);
  }
  co_await window.show();
  co_await window.setSkipTaskbar(false);
  co_await window.setTitle(std::move(title));
  if (refreshMetrics) refreshMetrics();
}

void WindowBoundsSaver::saveDebounced() {
  // Earlier pauses are not cancelled; raising the generation makes them stale. On a fresh saver,
  // moves at 0, 100 and 250 ms get generations 1, 2 and 3, and only the third saves, at about 550
  // ms.
  auto pause = saveAfterPause(++generation_);
  spawn_(std::move(pause));
}

Task<void> WindowBoundsSaver::saveAfterPause(std::uint64_t generation) {
  // Copied into the coroutine, since the saver may be destroyed during the sleep. For the same
  // reason waited is tested before generation_, which is a member.
  const auto token = gone_;
  const bool waited = co_await core::Clock::current().sleep(std::chrono::milliseconds(300), token);
  // The saver is gone, or a later move started a new pause.
  if (!waited || generation != generation_) co_return;
  co_await save();
}

Task<void> WindowBoundsSaver::save() {
  try {
    const auto bounds = co_await window_->getBounds();
    if (!bounds || bounds->width <= 0 || bounds->height <= 0) co_return;
    auto saving = core::Settings::setSystem("desktopWindowBounds", bounds->toJson());
    co_await std::move(saving);
    log().log("save window bounds: " + num(bounds->x) + "," + num(bounds->y) + "," + num(bounds->width) + "x" +
              num(bounds->height));
  } catch (const std::exception& e) {
    log().log(std::string("保存窗口位置失败（已忽略）: ") + e.what());
  }
}

}  // namespace zvk::app
