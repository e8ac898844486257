// The app's runs: a new platform for each (it remembers the account of this
// moment), the checks over it, and the report outbox's sender.
#include "api/api.h"
#include "appdata/app_data.h"
#include "screens/node/diagnostics/diagnostics_page.h"
#include "troubleshoot/engine/diag_run.h"

namespace zvk::screens::diagnostics {

DiagnosticsSetup DiagnosticsSetup::app() {
  DiagnosticsSetup setup;
  setup.newRun = [](asio::any_io_executor executor, const std::string& trigger, std::function<void()> onChange) {
    const std::string owner = api::Api::userToken();
    auto current = [owner] { return api::Api::userToken() == owner; };
    DiagnosticsRun made;
    made.run = std::make_shared<troubleshoot::DiagRun>(std::move(executor), appdata::AppData::appVersion,
                                                       std::move(onChange),
                                                       troubleshoot::DiagRunPlatform{current, [] { return false; }, {}},
                                                       trigger, std::vector<troubleshoot::WindowsCheck>{});
    made.platformCurrent = current;
    made.reconnect = [](bool) -> Task<bool> { co_return false; };
    return made;
  };
  return setup;
}

}  // namespace zvk::screens::diagnostics
