/*
 * Sends one log for each new reason an empty home list is shown, and a scope tag when the system's
 * dark mode changes. Both remember what they have seen for the life of the process, one in the
 * singleton's set and the other in a function-local static.
 */
#include "diag/home_empty_telemetry.h"

#include "diag/sentry/log_scrub.h"
#include "diag/sentry/sentry_event.h"
#include "diag/sentry/sentry_hub.h"

namespace zvk::diag {

namespace {
constexpr char kBody[] = "client/empty_state";

std::optional<bool>& lastDark() {
  static std::optional<bool> dark;
  return dark;
}
}  // namespace

HomeEmptyTelemetry& HomeEmptyTelemetry::instance() {
  static HomeEmptyTelemetry telemetry;
  return telemetry;
}

void HomeEmptyTelemetry::record(const std::string& reason, std::optional<int> errorCode) noexcept {
  try {
    // The reason is marked before sending, so a later call with it sends nothing even if this
    // attempt fails.
    if (!reported_.insert(reason).second) return;
    Json attributes = {{"reason", reason},
                       {"path", "/user/app"},
                       {"error_code", errorCode ? std::to_string(*errorCode) : std::string("none")}};
    if (sender_) {
      sender_(kBody, attributes);
    } else if (auto* hub = Sentry::hub()) {
      hub->log("info", kBody, attributes);
    }
  } catch (...) {
  }
}

Json HomeEmptyTelemetry::scrub(Json log) {
  if (sentry_event::text(log, "body") != kBody) return log;
  // These names match the attributes record() writes; keep the two lists in step.
  return scrubLogRecord(std::move(log), {"reason", "path", "error_code"});
}

void HomeEmptyTelemetry::reset() {
  reported_.clear();
  sender_ = nullptr;
}

void SystemThemeTag::update(bool dark) noexcept {
  // An empty optional equals neither true nor false, so the first call always gets past this
  // check.
  if (lastDark() == dark) return;
  lastDark() = dark;
  if (auto* hub = Sentry::hub()) hub->scope().setTag("system_dark", dark ? "1" : "0");
}

void SystemThemeTag::resetForTests() { lastDark().reset(); }

}  // namespace zvk::diag
