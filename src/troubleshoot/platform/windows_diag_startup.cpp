// W15's view of the last failed start: the proxy service's memory of it, what
// the fixes of this run already did about it, and the runner's word on the
// core file and a left-over core.
#include "proxy/connection_state_machine.h"
#include "troubleshoot/platform/windows_diag_platform.h"

namespace zvk::troubleshoot {

Task<std::optional<WindowsStartupResult>> WindowsDiagPlatform::startup() {
  using diag::WindowsStartupIssue;
  const auto session = sessionKey();
  if (!canRepair(session)) co_return std::nullopt;

  if (auto cleanup = proxy::ProxyService::windowsDiagnosticResidualCleanup()) {
    co_return WindowsStartupResult{WindowsStartupIssue::sharingViolation, 32, std::nullopt, false, std::move(cleanup)};
  }
  if (smartModeRecord_ && smartModeRecord_->session == session && !proxy::ProxyService::isTunModeEnabledBySettings()) {
    co_return WindowsStartupResult{smartModeRecord_->issue, smartModeRecord_->code, std::nullopt, true, std::nullopt};
  }
  if (residualStopSession_ == session) {
    co_return WindowsStartupResult{WindowsStartupIssue::sharingViolation, 32, std::nullopt, true, std::nullopt};
  }

  auto failure = proxy::ProxyService::windowsDiagnosticStartFailure();
  const auto stillAsked = [&] { return canRepair(session) && !connected(); };
  // A refused or unexplained start may be a core file another process holds.
  const bool askFile = (!connected() && !failure) ||
                       (failure && (failure->issue == WindowsStartupIssue::accessDenied ||
                                    (failure->issue == WindowsStartupIssue::sharingViolation && failure->code == 0)));
  if (askFile) {
    const Json fileError = co_await invoke("diagCoreFileError");
    if (!stillAsked()) co_return std::nullopt;
    if (fileError.is_number_integer() && fileError.get<std::int64_t>() == 32) {
      failure = proxy::StartDiagnosticFailure{32, WindowsStartupIssue::sharingViolation};
    }
  }
  if (!failure) co_return std::nullopt;

  std::optional<std::int64_t> ticket;
  if (!connected() && failure->issue == WindowsStartupIssue::sharingViolation) {
    const Json found = co_await invoke("diagFindResidualCore");
    if (!stillAsked()) co_return std::nullopt;
    if (found.is_number_integer() && found.get<std::int64_t>() >= 1) ticket = found.get<std::int64_t>();
  }
  co_return WindowsStartupResult{failure->issue, failure->code, ticket, false, std::nullopt};
}

}  // namespace zvk::troubleshoot
