// The log page's effects: the runner's log stream into a bounded queue, the
// 120-ms flush, the level and display switches, the debounced restart, the
// watchdog that re-arms a silent log sink, and copying.
#include <chrono>
#include <exception>

#include "core/log/logger.h"
#include "core/settings/settings.h"
#include "core/util/text.h"
#include "proxy/connection_state_machine.h"
#include "proxy/core_logs/core_log_stream.h"
#include "screens/node/log/node_log_page.h"
#include "shell/clipboard_helper.h"
#include "shell/home/scaffold_connection.h"
#include "shell/tools.h"

namespace zvk::screens {

using namespace ui;
using appdata::ProxyConnectionState;

namespace {

core::Logger& effectLog() { return core::Logger::get("/node/log/effect"); }

bool connected() { return proxy::ConnectionStateMachine::current() == ProxyConnectionState::connected; }
bool running() {
  const auto state = proxy::ConnectionStateMachine::current();
  return state == ProxyConnectionState::connected || state == ProxyConnectionState::backgroundReload;
}

// The runner logs at that level; its failures are logged by the proxy side.
void sendLevel(const LogCtx& ctx, std::string level) {
  ctx.spawn(proxy::CoreLogSettings::setLogEnabled(std::move(level)), "LogAction.setLogEnabled");
}

void storeNode(const LogCtx& ctx, std::string key, Json value) {
  ctx.spawn([](std::string key, Json value) -> Task<void> {
    try {
      co_await core::Settings::setNode(std::move(key), std::move(value));
    } catch (const std::exception& e) {
      effectLog().log(std::string("saving the log setting failed: ") + e.what());
    }
  }(std::move(key), std::move(value)), "LogAction.storeSetting");
}

void scheduleFlush(const LogCtx& ctx);

void flush(const LogCtx& ctx) {
  const auto current = ctx.current();
  if (!current || !ctx.mounted()) return;
  LogFeed& feed = *current->feed;
  if (feed.pending.empty()) return;
  try {
    ctx.dispatch(LogAction::appendLogs(feed.take()));
  } catch (...) {
  }
  if (!feed.pending.empty()) scheduleFlush(ctx);
}

void scheduleFlush(const LogCtx& ctx) {
  const auto current = ctx.current();
  Runtime* rt = ctx.runtime();
  if (!current || !rt || current->feed->flushTimer.pending()) return;
  current->feed->flushTimer.arm(rt->executor(), LogFeed::kFlushDelay, [ctx] { flush(ctx); });
}

void onEvent(const LogCtx& ctx, const std::string& event) {
  try {
    const auto current = ctx.current();
    if (!current) return;
    LogFeed& feed = *current->feed;
    feed.lastLogTime = core::Clock::current().now();
    if (event == "__clear__") {
      feed.flushTimer.cancel();
      feed.pending.clear();
      ctx.dispatch(LogAction::clearLogs());
      return;
    }
    if (!current->enabled) {
      feed.pending.clear();
      return;
    }
    auto lines = NodeLogPage::splitLines(event);
    if (lines.empty()) return;
    feed.enqueue(std::move(lines));
    scheduleFlush(ctx);
  } catch (...) {
  }
}

void armWatchdog(const LogCtx& ctx) {
  const auto current = ctx.current();
  Runtime* rt = ctx.runtime();
  if (!current || !rt) return;
  current->feed->watchdog.arm(rt->executor(), LogFeed::kWatchdogPeriod, [ctx] {
    try {
      const auto now = ctx.current();
      if (!now || !ctx.mounted()) return;
      const auto silent =
          std::chrono::duration_cast<std::chrono::seconds>(core::Clock::current().now() - now->feed->lastLogTime).count();
      if (connected() && silent >= LogFeed::kSilentSeconds) {
        effectLog().log("watchdog: no log for " + std::to_string(silent) + "s, re-triggering native log sink");
        sendLevel(ctx, now->level);
      }
    } catch (...) {
    }
    armWatchdog(ctx);
  });
}

void onInit(const LogCtx& ctx) {
  const auto current = ctx.current();
  Runtime* rt = ctx.runtime();
  if (!current || !rt) return;
  LogFeed& feed = *current->feed;
  shell::BrightnessObserver::unregister(feed.brightness);
  feed.brightness = shell::BrightnessObserver::registerObserver(*rt, [ctx] {
    if (ctx.mounted()) ctx.dispatch(LogAction::updateUi());
  });
  feed.lastLogTime = core::Clock::current().now();
  feed.stream = proxy::CoreLogStream::shared().listen([ctx](const std::string& event) { onEvent(ctx, event); });
  sendLevel(ctx, current->level);
  armWatchdog(ctx);
}

void onDispose(const LogCtx& ctx) {
  // The runner's log sink stays on; a pending restart does not happen.
  if (const auto current = ctx.current()) current->feed->stop();
}

void scheduleRestart(const LogCtx& ctx) {
  const auto current = ctx.current();
  Runtime* rt = ctx.runtime();
  if (!current || !rt) return;
  const auto executor = rt->executor();
  current->feed->restartTimer.arm(executor, LogFeed::kRestartDelay, [executor] {
    if (!running()) return;
    core::spawnDetached(executor, shell::ScaffoldConnection::get().reloadOrRestartProxy(), "reloadOrRestartProxy");
  });
}

void onSetLevel(const std::string& payload, const LogCtx& ctx) {
  try {
    const auto level = NodeLogPage::normalizeLevel(payload);
    if (level == NodeLogPage::shownLevel(ctx.state())) return;
    effectLog().log("onSetLevel: " + level);
    storeNode(ctx, "nodeLogLevel", level);
    sendLevel(ctx, level);
    if (running()) scheduleRestart(ctx);
  } catch (...) {
  }
}

void onSetEnabled(bool on, const LogCtx& ctx) {
  try {
    const auto state = ctx.state();
    const auto lower = core::text::toLower(state.level);
    const bool known = lower == "warn" || lower == "info" || lower == "debug";
    // Turning the display on at "warn" would show little: the next opening logs at "debug".
    if (on && known && lower == "warn") storeNode(ctx, "nodeLogLevel", "debug");
    effectLog().log(std::string("onSetEnabled: ") + (on ? "true" : "false"));
    storeNode(ctx, "nodeLogEnabled", on);
    if (!on) state.feed->pending.clear();
  } catch (...) {
  }
}

Task<void> copyText(std::string text, std::size_t count) {
  shell::CopyOptions options;
  options.successTip = "已复制 " + std::to_string(count) + " 条日志";
  co_await shell::ClipboardHelper::copy(std::move(text), std::move(options));
}

void onCopyLogs(const LogCtx& ctx) {
  const auto state = ctx.state();
  const auto& lines = *state.lines;
  if (lines.empty()) {
    shell::Tools::showToast("暂无日志");
    return;
  }
  const std::size_t from = lines.size() > LogState::kCopyLines ? lines.size() - LogState::kCopyLines : 0;
  const std::vector<std::string> last(lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end());
  ctx.spawn(copyText(core::text::join(last, "\n"), last.size()), "LogAction.copyLogs");
}

void onCopyLine(const std::string& shown, const LogCtx& ctx) {
  ctx.spawn([](std::string text) -> Task<void> {
    shell::CopyOptions options;
    options.successTip = "已复制";
    co_await shell::ClipboardHelper::copy(std::move(text), std::move(options));
  }(shown), "LogAction.copyLine");
}

}  // namespace

void addLogEffects(PageDef<LogState>& def) {
  def.effect.then(lifecycle::init, [](const Action&, const LogCtx& ctx) { onInit(ctx); })
      .then(lifecycle::dispose, [](const Action&, const LogCtx& ctx) { onDispose(ctx); })
      // Each logs, after its work, the value the page takes.
      .then(LogAction::setLevel,
            [](const std::string& level, const LogCtx& ctx) {
              onSetLevel(level, ctx);
              core::Logger::get("/node/log/reducer").log("_onSetLevel => " + NodeLogPage::normalizeLevel(level));
            })
      .then(LogAction::setEnabled,
            [](bool on, const LogCtx& ctx) {
              onSetEnabled(on, ctx);
              core::Logger::get("/node/log/reducer").log(std::string("_onSetEnabled => ") + (on ? "true" : "false"));
            })
      .consume(LogAction::copyLogs, onCopyLogs)
      .consume(LogAction::copyLine, onCopyLine);
}

}  // namespace zvk::screens
