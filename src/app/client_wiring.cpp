#include "app/client_wiring.h"

#include "proxy/connection_state_machine.h"
#include "proxy/process_table.h"
#include "proxy/proxy_service.h"
#include "shell/global.h"
#include "shell/tray_menu.h"
#include "ui/element/widgets.h"
#include "ui/nav/route_navigator.h"

namespace zvk::app {

namespace {

Task<void> rebuildTray() {
  try {
    co_await shell::DesktopTrayMenu::updateTrayMenu();
  } catch (const std::exception&) {
    // The next change rebuilds it again.
  }
}

class ClientUiSink final : public proxy::ConnectionUiSink {
 public:
  ClientUiSink(ui::Runtime& runtime, ClientHooks hooks) : runtime_(&runtime), hooks_(std::move(hooks)) {}
  bool scaffoldMounted() override { return hooks_.scaffoldMounted && hooks_.scaffoldMounted(); }
  void switchingProxy(bool switching) override {
    if (hooks_.switchingProxy) hooks_.switchingProxy(switching);
  }
  void updateNodeMainUi() override {
    if (hooks_.updateNodeMainUi) hooks_.updateNodeMainUi();
  }
  void updateTrayMenu() override { runtime_->spawn(rebuildTray()); }

 private:
  ui::Runtime* runtime_;
  ClientHooks hooks_;
};

// The repair's notice, in the window: it reaches this user only.
void showRepairNotice(ui::Runtime& runtime, const std::string& text) {
  using namespace ui;
  runtime.navigator().showDialog([text](const BuilderContext& d) {
    ButtonStyle ok{.variant = ButtonStyle::Variant::filled, .fill = 0xFFF69D21, .radius = 10, .height = 40};
    return container({.width = 320, .padding = Insets::all(24), .fill = 0xFFFFFFFF, .radius = Corners::all(16)},
                     column({ui::text("异常修复", {.size = 18, .weight = 700}), gap(12),
                             ui::text(text, {.size = 14, .color = 0xFF4B5563, .lineHeight = 1.5}), gap(20),
                             textButton("知道了", [d] { d.close(Json()); }, {.size = 15, .weight = 600, .color = 0xFFFFFFFF}, ok)},
                            {.cross = Align::stretch}))
        .withKey("repair_notice");
  });
}

Task<void> connectFromTray() {
  proxy::ProxyService::clearManualDisconnectRequested("tray_connect");
  co_await proxy::ProxyService::startProxy();
}

Task<void> stopFromTray() { co_await proxy::ProxyService::stopProxy(true); }

}  // namespace

ClientWiring::ClientWiring(ui::Runtime& runtime, ClientHooks hooks, std::function<void(int)> exit) {
  if (!hooks.scaffoldMounted) hooks.scaffoldMounted = [] { return !shell::Global::scaffoldContext.expired(); };
  proxy::ProxyService::installProcessTable(&proxy::ProcessTable::system());
  proxy::ConnectionStateMachine::install(
      {.executor = runtime.executor(), .ui = std::make_shared<ClientUiSink>(runtime, hooks)});

  shell::TrayMenuSeams tray;
  tray.state = [] { return proxy::ConnectionStateMachine::current(); };
  tray.isTransitioning = [] { return proxy::ConnectionStateMachine::isTransitioning(); };
  tray.activeNode = [] { return proxy::ConnectionStateMachine::activeNode(); };
  tray.unreadCount = [] { return shell::Global::unreadMessageCount; };
  tray.connect = connectFromTray;
  tray.disconnect = stopFromTray;
  tray.setProxyMode = hooks.setProxyMode;
  tray.scaffoldMounted = hooks.scaffoldMounted;
  tray.openUserTab = hooks.openUserTab;
  tray.openMessages = [&runtime] { runtime.navigator().jump("/user/message"); };
  tray.clearStore = [&runtime] {
    auto storage = shell::Global::storage;
    if (!storage) return false;
    runtime.spawn(storage->clearForRepair());
    return true;
  };
  tray.showNotice = [&runtime](const std::string& text) { showRepairNotice(runtime, text); };
  tray.endApplication = [exit] {
    if (exit) exit(0);
  };
  tray.spawn = [&runtime](Task<void> t) { runtime.spawn(std::move(t)); };
  shell::DesktopTrayMenu::install(std::move(tray));
  dataChanges_ = shell::Global::dataChanges().listen([&runtime] { runtime.spawn(rebuildTray()); });
}

ClientWiring::~ClientWiring() {
  shell::DesktopTrayMenu::install({});
  proxy::ConnectionStateMachine::install({});
}

}  // namespace zvk::app
