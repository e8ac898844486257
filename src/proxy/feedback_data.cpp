// What the feedback form and the troubleshooter learn about the last
// connection: every answer belongs to the signed-in account and, for the
// troubleshooter, to the current attempt and node, so nobody is handed the
// facts of another user or an older start.
#include <stdexcept>

#include "appdata/app_data.h"
#include "core/settings/settings.h"
#include "core/util/regex.h"
#include "core/util/text.h"
#include "proxy/proxy_service_internal.h"

namespace zvk::proxy {

namespace {

// The whole-number text form of a value ("12", 12), else nothing.
std::optional<std::int64_t> parsedInteger(const Json& value) {
  return core::text::parseInt(asString(value));
}

}  // namespace

// Bad values become defaults instead of errors: a node id outside 1 to 2147483647 gives 0, and a
// mode outside 1 to 4, such as 5, gives 1.
Json ProxyService::collectFeedbackDiagnostics() {
  const auto& data = appdata::AppData::localData;
  std::int64_t nodeId = 0;
  if (const auto node = data.value("selectedNode", Json()); node.is_object()) {
    const auto id = parsedInteger(node.value("node_id", Json()));
    if (id && *id >= 1 && *id <= 2147483647) nodeId = *id;
  }
  const auto mode = parsedInteger(data.value("selectedProxyMode", Json()));
  // A failure recorded under another account is shown as "none" in both fields.
  const bool own = s_.feedbackFailure && s_.feedbackFailure->accountId == feedbackAccountId();
  return Json{{"platform", "windows"},
              {"app_version", appdata::AppData::appVersion},
              {"connection_state", proxyConnectionStateName(Machine::current())},
              {"node_id", nodeId},
              {"proxy_mode", mode && *mode >= 1 && *mode <= 4 ? *mode : 1},
              {"failure_stage", own ? s_.feedbackFailure->stage : "none"},
              {"failure_reason", own ? s_.feedbackFailure->reason : "none"}};
}

WindowsDiagnosticStartup ProxyService::windowsDiagnosticStartup() {
  if (!ownsWindowsDiagnosticStartup()) return {};
  WindowsDiagnosticStartup facts;
  // The port timeout takes precedence over whatever category the last start result carries.
  if (s_.failureDetail == "proxy_port_timeout") {
    facts.category = "readiness_timeout";
  } else if (s_.lastStartResult) {
    const auto category = s_.lastStartResult->failureCategory();
    if (!category.empty()) facts.category = category;
  }
  // Readiness text left by an earlier attempt is ignored.
  if (s_.readinessAttemptId == s_.attemptId) {
    static const core::Regex socket("socket=os_(\\d+)$");
    if (const auto match = socket.firstMatch(s_.readinessText)) {
      // Text ending in "socket=os_10061" gives 10061; a number above INT32_MAX leaves the field
      // unset.
      if (const auto code = core::text::parseInt((*match)[1]); code && *code <= INT32_MAX)
        facts.socketError = static_cast<int>(*code);
    }
  }
  facts.tunFallback = s_.tunFallback;
  return facts;
}

// Nothing is returned while connected or after a manual disconnect, and a cleanup must carry the
// current attempt's id.
std::optional<WindowsResidualCleanup> ProxyService::windowsDiagnosticResidualCleanup() {
  if (Machine::current() == State::connected || s_.manualDisconnect || !ownsWindowsDiagnosticStartup())
    return std::nullopt;
  if (!s_.residualCleanup || s_.residualCleanup->diagnosticId != s_.attemptId) return std::nullopt;
  return s_.residualCleanup;
}

int ProxyService::diagnosticConfiguredPort() {
  const int custom = SessionPorts::getCustomMixedPort();
  return custom > 0 ? custom : SessionPorts::kDefaultMixedPort;
}

// Switches the session ports first and stores the setting second; if storing fails, both are
// rolled back as far as nobody else changed them meanwhile. No port and port 0 both select the
// default, but are stored as null and 0.
Task<void> ProxyService::saveWindowsDiagnosticMixedPort(std::optional<int> port) {
  if (Machine::isTransitioning() || (port && (*port < 0 || *port > 65535)))
    throw std::logic_error("Cannot change diagnostic port");
  const auto previousSetting = core::Settings::getNode("nodeCustomMixedPort");
  // Snapshot for the rollback, taken before the first suspension.
  const auto attempt = s_.attemptId;
  const bool manual = s_.manualDisconnect;
  const int previousMixed = SessionPorts::mixedPort();
  const int previousController = SessionPorts::controllerPort();

  const int mixed = port && *port >= 1 ? *port : SessionPorts::kDefaultMixedPort;
  SessionPorts::clear();
  SessionPorts::adopt(mixed, 0);
  const Json stored = port ? Json(*port) : Json();

  std::exception_ptr failure;
  try {
    co_await core::Settings::setNode("nodeCustomMixedPort", stored);
  } catch (...) {
    // The rollback awaits, which a handler does not allow, so the exception is kept.
    failure = std::current_exception();
  }
  if (!failure) co_return;

  // A start that began while the store was busy keeps the ports it chose.
  if (s_.attemptId == attempt && s_.manualDisconnect == manual && SessionPorts::mixedPort() == mixed &&
      SessionPorts::controllerPort() == 0) {
    SessionPorts::clear();
    SessionPorts::adopt(previousMixed, previousController);
  }
  // Restores only if the store still shows the value written here, so a newer setting survives.
  if (core::Settings::getNode("nodeCustomMixedPort") == stored) {
    try {
      co_await core::Settings::setNode("nodeCustomMixedPort", previousSetting);
    } catch (const std::exception& error) {
      // A failed restore is only logged; the caller gets the original failure.
      serviceLog().log(std::string("saveWindowsDiagnosticMixedPort: restoring the port failed: ") + error.what());
    }
  }
  std::rethrow_exception(failure);
}

}  // namespace zvk::proxy
