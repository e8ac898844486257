// What the interactive client wires before its first connect: the connection
// state machine's loop and screen side, the proxy service's process table,
// and the tray menu over the proxy service and the window.
#pragma once

#include <functional>
#include <memory>

#include "ui/element/controllers.h"
#include "ui/page/runtime.h"

namespace zvk::app {

struct ClientHooks {
  // The home scaffold has registered its page context.
  std::function<bool()> scaffoldMounted;
  // ScaffoldAction.switchingProxy and NodeAction.updateMainUI.
  std::function<void(bool switching)> switchingProxy;
  std::function<void()> updateNodeMainUi;
  // handleSettingsSetProxyMode with the scaffold's context.
  std::function<Task<void>(int mode)> setProxyMode;
  std::function<void()> openUserTab;
};

// Installs the state machine's seams and the tray's for its lifetime; `exit`
// ends the application. The tray rebuilds after every applied answer.
class ClientWiring {
 public:
  ClientWiring(ui::Runtime& runtime, ClientHooks hooks, std::function<void(int)> exit);
  ~ClientWiring();
  ClientWiring(const ClientWiring&) = delete;
  ClientWiring& operator=(const ClientWiring&) = delete;

 private:
  ui::Listenable::Subscription dataChanges_;
};

}  // namespace zvk::app
