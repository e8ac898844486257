// The main window's size limits, its saved bounds (read, clamped to the
// visible screens, saved after moves) and its set-up once it can be shown.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "core/async/cancel_token.h"
#include "runner/plugins.h"

namespace zvk::app {

using runner::Rect;

inline constexpr double kMinWindowWidth = 480;
inline constexpr double kMinWindowHeight = 650;
inline constexpr double kDefaultWindowWidth = 480;
inline constexpr double kDefaultWindowHeight = 680;
// 1.4 times the default size in double arithmetic: the height is just under 952.
inline constexpr double kMaxWindowWidth = kDefaultWindowWidth * 1.4;
inline constexpr double kMaxWindowHeight = kDefaultWindowHeight * 1.4;

// An integer, a finite double, or a text that reads as one; else nullopt.
std::optional<double> asFiniteDouble(const Json& value);

// The setting "desktopWindowBounds" as a rectangle, when every field is
// present and in range.
std::optional<Rect> readSavedDesktopWindowBounds(const Json& setting);

// The saved rectangle moved inside the visible area of the display holding
// its centre (else the first); nullopt when there is no display or it does not fit.
std::optional<Rect> clampToDisplays(const Rect& saved, const std::vector<runner::Display>& displays);

// The same through the screen plug-in; a failing plug-in keeps the saved rectangle.
Task<std::optional<Rect>> clampBoundsToVisibleArea(Rect saved, runner::ScreenPlugin& screen);

// Limits, saved or default bounds, show, task bar, title; each failure is
// ignored. `refreshMetrics` refreshes the cached screen metrics afterwards.
Task<void> setUpWindow(runner::WindowPlugin& window, runner::ScreenPlugin& screen, std::string title,
                       std::function<void()> refreshMetrics);

// Saves the window's bounds 300 ms after the last move or resize.
class WindowBoundsSaver {
 public:
  // `spawn` starts a coroutine on the app's loop.
  WindowBoundsSaver(std::function<void(Task<void>)> spawn, runner::WindowPlugin& window)
      : spawn_(std::move(spawn)), window_(&window) {}
  ~WindowBoundsSaver() { gone_.cancel(); }
  WindowBoundsSaver(const WindowBoundsSaver&) = delete;
  WindowBoundsSaver& operator=(const WindowBoundsSaver&) = delete;

  void saveDebounced();
  // Reads the bounds and writes the setting now; failures are logged.
  Task<void> save();

 private:
  Task<void> saveAfterPause(std::uint64_t generation);
  std::function<void(Task<void>)> spawn_;
  runner::WindowPlugin* window_;
  std::uint64_t generation_ = 0;
  core::CancelToken gone_;  // ends the pauses when the saver goes
};

}  // namespace zvk::app
