// What the interactive client wires before its first connect: the connection
// state machine's loop and the home screen's side of it, the proxy service's
// process table, the shell's services, toasts, the theme, and the tray menu
// over the proxy service, the home screen and the window.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "proxy/app_seams.h"
#include "ui/element/controllers.h"
#include "ui/page/runtime.h"

namespace zvk::app {

// The connect road's seams as the client installs them: the application's own
// and the tray's repaint when the runner's view of the core changes.
class ClientProxySeams final : public proxy::AppProxySeams {
 public:
  using proxy::AppProxySeams::AppProxySeams;
  void updateTrayMenu() override;
  // The failure toast with its way into the troubleshooter.
  void showClientDiagnosticsFailure(const std::string& hint, const std::string& key) override;
  // Also the crash-report snapshot's owner, the report outbox and the scope.
  void syncTelemetryAccount() override;
};

// Installs the state machine's seams and the tray's for its lifetime; `exit`
// ends the application. The tray rebuilds after every applied answer.
class ClientWiring {
 public:
  ClientWiring(ui::Runtime& runtime, std::function<void(int)> exit);
  // The root screen, once the start succeeded: the theme (read from the
  // settings, so after Global::init) over the shell's root page.
  ui::PagePtr rootPage();
  // The theme's darkness: nullopt in system mode.
  std::optional<bool> themeDark() const;
  ~ClientWiring();
  ClientWiring(const ClientWiring&) = delete;
  ClientWiring& operator=(const ClientWiring&) = delete;

 private:
  ui::Listenable::Subscription dataChanges_;
  ui::Runtime* runtime_;
  std::shared_ptr<void> theme_;
};

}  // namespace zvk::app
