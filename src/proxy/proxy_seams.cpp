#include "proxy/proxy_seams.h"

#include "proxy/core_logs/core_log_files.h"
#include "proxy/core_logs/core_log_stream.h"
#include "proxy/proxy_service.h"
#include "proxy/rule_sets/rule_set_scan.h"
#include "proxy/telemetry/connection_telemetry.h"

namespace zvk::proxy {

namespace {
ProxySeams* installed = nullptr;
}  // namespace

ProxySeams& ProxySeams::current() {
  static ProxySeams defaults;
  return installed ? *installed : defaults;
}

Task<void> ProxySeams::trimPsoxLogs() { return CoreLogFiles::trimPsoxLogs(); }
void ProxySeams::ensureConnectedLogTrimTimer(const asio::any_io_executor& executor) {
  CoreLogFiles::ensureConnectedLogTrimTimer(executor);
}
Task<void> ProxySeams::syncLogSettingsToNative() { return CoreLogSettings::syncLogSettingsToNative(); }
Task<void> ProxySeams::clearWindowsErrorLogs() { return CoreLogFiles::clearWindowsErrorLogs(); }
Task<std::optional<std::set<std::string>>> ProxySeams::scanRuleSets(const std::string& dir, bool overseas) {
  return RuleSetScan::scan(dir, overseas);
}
void ProxySeams::attemptStage(const std::string& attemptId, const std::string& stage) {
  ConnectionTelemetry::attemptStage(attemptId, stage);
}
void ProxySeams::attemptFinished(const std::string& attemptId, const std::string& outcome) {
  ConnectionTelemetry::attemptFinished(attemptId, outcome);
}
void ProxySeams::syncTelemetryAccount() { ConnectionTelemetry::sync(); }

std::string ProxySeams::feedbackAccountId() { return ProxyService::feedbackAccountId(); }
void ProxySeams::rememberFeedbackFailure(const std::string& stage, const std::string& word) {
  ProxyService::rememberFeedbackFailure(stage, word);
}
void ProxySeams::syncFeedbackDiagnosticAccount() { ProxyService::syncFeedbackDiagnosticAccount(); }

void ProxySeams::install(ProxySeams* seams) { installed = seams; }

}  // namespace zvk::proxy
