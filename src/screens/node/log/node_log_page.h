// "/node/log", the core's live log: the level the runner logs at (stored and,
// while connected, applied by a restart), the display switch, pause, clear and
// copy. Lines arrive from the runner's log stream, wait in a bounded queue and
// enter the page at most 120 every 120 ms; the page keeps the last 1000.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "core/async/clock.h"
#include "core/async/one_shot_timer.h"
#include "runner/channels.h"
#include "shell/theme.h"
#include "ui/element/controllers.h"
#include "ui/page/page.h"

namespace zvk::screens {

// What the page's effects keep while it is open; shared by the state's copies.
struct LogFeed {
  static constexpr std::size_t kMaxPending = 1000;
  static constexpr std::size_t kBatch = 120;
  static constexpr core::Clock::Ms kFlushDelay{120};
  static constexpr core::Clock::Ms kRestartDelay{350};
  static constexpr core::Clock::Ms kWatchdogPeriod{60'000};
  static constexpr std::int64_t kSilentSeconds = 60;

  // Received, not yet on the page; the oldest go first when it is full.
  std::deque<std::string> pending;
  core::Clock::TimePoint lastLogTime{};
  runner::Subscription stream;
  core::OneShotTimer flushTimer;
  core::OneShotTimer restartTimer;
  core::OneShotTimer watchdog;
  std::shared_ptr<shell::BrightnessObserver> brightness;

  // Adds lines, dropping the oldest beyond kMaxPending.
  void enqueue(std::vector<std::string> lines);
  // Takes at most kBatch of the oldest.
  std::vector<std::string> take();
  void stop();
};

struct LogState {
  static constexpr std::size_t kMaxLines = 1000;
  static constexpr std::size_t kCopyLines = 300;

  bool enabled = false;
  std::string level = "debug";
  // Oldest first; replaced, never changed in place, so copies share it.
  std::shared_ptr<const std::vector<std::string>> lines = std::make_shared<const std::vector<std::string>>();
  // Lines dropped from the head since the list last emptied: a view scrolled
  // up keeps its lines while the oldest go.
  std::uint64_t dropped = 0;
  bool paused = false;
  // A new canvas (after the list emptied) starts at the end.
  std::shared_ptr<ui::ScrollController> scroll = ui::ScrollController::make();
  std::shared_ptr<LogFeed> feed = std::make_shared<LogFeed>();
};

using LogCtx = ui::Context<LogState>;

namespace LogAction {
inline constexpr ui::ActionType<bool> setEnabled{"LogAction.setEnabled"};
inline constexpr ui::ActionType<std::string> setLevel{"LogAction.setLevel"};
// The lines the feed gathered since its last flush.
inline constexpr ui::ActionType<std::vector<std::string>> appendLogs{"LogAction.appendLogs"};
inline constexpr ui::ActionType<> clearLogs{"LogAction.clearLogs"};
inline constexpr ui::ActionType<> togglePause{"LogAction.togglePause"};
inline constexpr ui::ActionType<> updateUi{"LogAction.updateUi"};
inline constexpr ui::ActionType<> copyLogs{"LogAction.copyLogs"};
inline constexpr ui::ActionType<std::string> copyLine{"LogAction.copyLine"};
}  // namespace LogAction

class NodeLogPage {
 public:
  static std::shared_ptr<const ui::PageDef<LogState>> def();
  static ui::PagePtr make(const Json& params);
  static LogState initState();

  // The text (or "warn" without one) in lower case; anything but the three levels is "warn".
  static std::string normalizeLevel(const Json& level);
  // The state's level as the chips read it: lower case, "warn" when missing.
  static std::string shownLevel(const LogState& state);
  // Splits an event at line feeds and drops the empty pieces; only the last
  // `limit` lines are taken (a flood keeps its newest without copying the rest).
  static std::vector<std::string> splitLines(const std::string& event, std::size_t limit = LogFeed::kMaxPending);
};

// The effects (node_log_effects.cpp) and the view (node_log_view.cpp).
void addLogEffects(ui::PageDef<LogState>& def);
ui::Element buildLogView(const LogState& state, const LogCtx& ctx);

}  // namespace zvk::screens
