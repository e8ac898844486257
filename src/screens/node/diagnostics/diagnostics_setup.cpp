// The app's runs: a new platform for each (it remembers the account of this
// moment), the fifteen checks over it, and the report outbox's sender.
#include "appdata/app_data.h"
#include "screens/node/diagnostics/diagnostics_page.h"
#include "troubleshoot/checks/windows_checks.h"
#include "troubleshoot/engine/diag_run.h"
#include "troubleshoot/platform/windows_diag_platform.h"

namespace zvk::screens::diagnostics {

DiagnosticsRun DiagnosticsSetup::over(std::shared_ptr<troubleshoot::WindowsDiagPlatform> platform,
                                      asio::any_io_executor executor, const std::string& trigger,
                                      std::function<void()> onChange, std::vector<troubleshoot::WindowsCheck> checks,
                                      std::function<Task<void>(Json)> sendReport) {
  DiagnosticsRun made;
  made.run = std::make_shared<troubleshoot::DiagRun>(std::move(executor), appdata::AppData::appVersion,
                                                     std::move(onChange), troubleshoot::DiagRunPlatform::of(platform),
                                                     trigger, std::move(checks), std::move(sendReport));
  made.platformCurrent = [platform] { return platform->current(); };
  made.reconnect = [platform](bool wasConnected) { return platform->reconnect(wasConnected); };
  return made;
}

DiagnosticsSetup DiagnosticsSetup::app() {
  DiagnosticsSetup setup;
  setup.newRun = [](asio::any_io_executor executor, const std::string& trigger, std::function<void()> onChange) {
    auto platform = std::make_shared<troubleshoot::WindowsDiagPlatform>();
    return over(platform, std::move(executor), trigger, std::move(onChange),
                troubleshoot::checks::windowsChecks(platform));
  };
  return setup;
}

}  // namespace zvk::screens::diagnostics
