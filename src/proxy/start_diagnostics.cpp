// The troubleshooter's memory of starts: what the last start of the current
// attempt failed with, kept per attempt so that a later attempt or another
// node never inherits it.
#include "proxy/proxy_service_internal.h"

namespace zvk::proxy {

// The key is the attempt id, a bar and the node id, so choosing another node ends the ownership
// just as a new attempt does.
bool ProxyService::ownsWindowsDiagnosticStartup() {
  return !s_.acceptedAttemptKey.empty() && s_.acceptedAttemptKey == s_.attemptId + "|" + std::to_string(selectedNodeId());
}

// The late result of a replaced attempt is dropped here.
void ProxyService::recordDiagnosticStartFailure(const std::string& attemptKey, const StartVpnResult& result) {
  if (attemptKey.empty() || attemptKey != s_.acceptedAttemptKey || !ownsWindowsDiagnosticStartup()) return;
  DiagnosticStartRecord record{attemptKey};
  if (const auto failure = result.diagnosticFailure()) {
    record.code = failure->code;
    record.issue = failure->issue;
  }
  const bool sameAttempt = s_.diagnosticStart && s_.diagnosticStart->attemptKey == attemptKey;
  // Residual sticks within an attempt: after a tunAdapterResidual failure, a second failure with
  // another issue still keeps it true. It is read from the old record before that is replaced.
  record.residual = record.issue == diag::WindowsStartupIssue::tunAdapterResidual ||
                    (sameAttempt && s_.diagnosticStart->residual);
  s_.diagnosticStart = std::move(record);
}

std::optional<StartDiagnosticFailure> ProxyService::windowsDiagnosticStartFailure() {
  // A connection that this attempt does not own hides the stored failure.
  if (Machine::current() == State::connected && !ownsWindowsDiagnosticStartup()) return std::nullopt;
  const auto& record = s_.diagnosticStart;
  // The bar keeps node 2 from matching a key that ends in "|12".
  const auto nodeSuffix = "|" + std::to_string(selectedNodeId());
  if (!record || !record->attemptKey.ends_with(nodeSuffix)) return std::nullopt;
  if (record->issue) return StartDiagnosticFailure{record->code, *record->issue};
  // Without an issue of its own, the record still reports the earlier residual while the TUN
  // fallback is on.
  if (s_.tunFallback && isTunModeEnabledBySettings() && record->residual)
    return StartDiagnosticFailure{0, diag::WindowsStartupIssue::tunAdapterResidual};
  return std::nullopt;
}

}  // namespace zvk::proxy
