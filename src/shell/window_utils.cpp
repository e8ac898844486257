/*
 * Passes window requests to the runner and logs how they went. Each call makes its own channel,
 * which lives in the coroutine's frame across the co_await. A failed result ends in the log and is
 * not handed to the caller.
 */
#include "shell/window_utils.h"

#include "core/async/clock.h"
#include "core/log/logger.h"
#include "runner/proxy_service_channel.h"

namespace zvk::shell {

namespace {

core::Logger& log() { return core::Logger::get("/common/desktop/WindowUtils"); }

}  // namespace

Task<void> WindowUtils::showWindowOnTop() {
  // Taken before the channel is made, so the logged time covers that as well as the wait for the
  // answer.
  const auto started = core::Clock::current().now();
  runner::ProxyServiceChannel channel;
  const auto result = co_await channel.restoreWindow(true);
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(core::Clock::current().now() - started).count();
  // value() is read only on success; the other branch uses describe().
  if (result.ok()) {
    log().log("restoreWindow: visible=" + result.value().dump() + " elapsedMs=" + std::to_string(elapsed));
  } else {
    log().log("restoreWindow failed after " + std::to_string(elapsed) + "ms: " + result.describe());
  }
}

Task<void> WindowUtils::setTitleBarDarkMode(bool isDark) {
  runner::ProxyServiceChannel channel;
  const auto result = co_await channel.setTitleBarDarkMode(isDark);
  if (result.ok()) {
    log().log(std::string("setTitleBarDarkMode: isDark=") + (isDark ? "true" : "false"));
  } else {
    log().log("setTitleBarDarkMode failed: " + result.describe());
  }
}

}  // namespace zvk::shell
