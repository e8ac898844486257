// The two ways into the connection troubleshooter: the failure toast the
// proxy service shows after a failed connection (one per failure key), and
// the opener the probe sheet's button calls. One guard keeps the
// troubleshooter from opening twice and silences the toast while it is open.
#pragma once

#include <optional>
#include <string>

#include "core/async/async.h"
#include "ui/nav/route_navigator.h"

namespace zvk::screens::probe {

class ClientDiagnostics {
 public:
  // The toast with its "连接排障" button for 6.5 s; nothing while the
  // troubleshooter is open or for a key already shown.
  static void showClientDiagnosticsFailure(const std::string& message, const std::optional<std::string>& key);
  // Opens "/node/diagnostics?trigger=fail_toast|probe_button" and completes
  // when it is closed again; nothing while it is open already.
  static Task<void> openClientDiagnostics(ui::RouteNavigator* nav, bool fromToast);

  static bool isOpen();
  static void resetForTests();
};

}  // namespace zvk::screens::probe
