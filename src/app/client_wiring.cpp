/*
 * Ties the process-wide proxy, tray and shell hooks to one UI runtime. The ClientWiring
 * constructor installs callbacks that hold the runtime by reference, so the runtime must outlive
 * the wiring; the destructor puts empty values in place of the tray, shell, toast, link and
 * connection hooks. Hooks called from plain code spawn their coroutines on the runtime instead of
 * waiting for them. ClientProxySeams carries calls the other way, from the proxy layer to the
 * tray, the diagnostics screen and crash reporting.
 */
#include "app/client_wiring.h"

#include "app/crash_reporting.h"
#include "proxy/connection_state_machine.h"
#include "proxy/process_table.h"
#include "proxy/proxy_service.h"
#include "runner/plugins.h"
#include "screens/node/probe/client_diagnostics.h"
#include "screens/node/settings/proxy_mode.h"
#include "shell/global.h"
#include "shell/home/scaffold_actions.h"
#include "shell/home/scaffold_page.h"
#include "shell/routes/routes.h"
#include "shell/shell_services.h"
#include "shell/theme.h"
#include "shell/tools.h"
#include "shell/tray_menu.h"
#include "ui/element/widgets.h"
#include "ui/nav/route_navigator.h"

namespace zvk::app {

namespace {

// This is spawned and its result is not looked at, so a failed update ends here instead of
// escaping from the spawned task.
Task<void> rebuildTray() {
  try {
    co_await shell::DesktopTrayMenu::updateTrayMenu();
  } catch (const std::exception&) {
    // The next change rebuilds it again.
  }
}

// The repair's notice, in the window: it reaches this user only.
void showRepairNotice(ui::Runtime& runtime, const std::string& text) {
  using namespace ui;
  // The text is captured by value because the builder can run after the caller's string is gone.
  // The button copies d for the same reason: it is pressed long after the builder returned.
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
  // Comes before the start, so that the manual-disconnect request is already withdrawn when
  // startProxy runs.
  proxy::ProxyService::clearManualDisconnectRequested("tray_connect");
  co_await proxy::ProxyService::startProxy();
}

Task<void> stopFromTray() { co_await proxy::ProxyService::stopProxy(true); }

}  // namespace

void ClientProxySeams::updateTrayMenu() { shell::ShellServices::updateTray(nullptr); }

// An empty key stands for none and is passed on as nullopt.
void ClientProxySeams::showClientDiagnosticsFailure(const std::string& hint, const std::string& key) {
  screens::probe::ClientDiagnostics::showClientDiagnosticsFailure(
      hint, key.empty() ? std::nullopt : std::optional<std::string>(key));
}

// Adds to the base class's step instead of replacing it: crash reporting follows the account as
// well.
void ClientProxySeams::syncTelemetryAccount() {
  proxy::AppProxySeams::syncTelemetryAccount();
  CrashReporting::syncAccount();
}

// The lambdas capture the runtime parameter, which refers to the runtime itself, and not this.
// They therefore depend on the runtime's lifetime, and exit is copied into those that need it.
ClientWiring::ClientWiring(ui::Runtime& runtime, std::function<void(int)> exit) : runtime_(&runtime) {
  proxy::ProxyService::installProcessTable(&proxy::ProcessTable::system());
  proxy::ConnectionStateMachine::install(
      {.executor = runtime.executor(), .ui = std::make_shared<shell::ScaffoldUiSink>()});
  shell::Tools::setToastSink([&runtime](const shell::ToastRequest& t) { shell::Tools::presentToast(runtime, t); });
  // Web links go to the desktop's browser through the runner.
  shell::Tools::setUrlOpener([](std::string url) -> Task<bool> {
    // Lives in the coroutine's frame, so the plugin object is still there while the launch is
    // awaited.
    runner::UrlPlugin urls;
    auto pending = urls.launch(std::move(url));
    co_return co_await std::move(pending);
  });
  shell::ShellServices services;
  // Callers get no result: the rebuild runs later on the loop.
  services.updateTrayMenu = [&runtime] { runtime.spawn(rebuildTray()); };
  services.destroyWindow = [exit] {
    if (exit) exit(0);
  };
  shell::ShellServices::install(std::move(services));

  shell::TrayMenuSeams tray;
  // This and the next three ask for the state at each call, so the menu is built from current
  // values and not from those at installation.
  tray.state = [] { return proxy::ConnectionStateMachine::current(); };
  tray.isTransitioning = [] { return proxy::ConnectionStateMachine::isTransitioning(); };
  tray.activeNode = [] { return proxy::ConnectionStateMachine::activeNode(); };
  tray.unreadCount = [] { return shell::Global::unreadMessageCount; };
  tray.connect = connectFromTray;
  tray.disconnect = stopFromTray;
  tray.setProxyMode = [](int mode) -> Task<void> { co_await screens::handleSettingsSetProxyMode(mode); };
  tray.scaffoldMounted = [] { return shell::HomeScaffold::get().has_value(); };
  tray.openUserTab = [] { shell::HomeScaffold::dispatch(shell::ScaffoldAction::pressTabButton(1)); };
  tray.openMessages = [&runtime] { runtime.navigator().jump("/user/message"); };
  // Tells whether a clear was started, not whether it finished: false without a storage, true as
  // soon as the task is spawned.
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
  // Each data change spawns a rebuild of its own. The subscription is kept in a member, beside the
  // hooks that the destructor empties.
  dataChanges_ = shell::Global::dataChanges().listen([&runtime] { runtime.spawn(rebuildTray()); });
}

// The theme is installed on the first call and reused by later ones. It comes before the page is
// made.
ui::PagePtr ClientWiring::rootPage() {
  if (!theme_) theme_ = shell::ThemeBuilder::install(*runtime_);
  return shell::Routes::rootPage(runtime_->navigator());
}

// No theme manager, or one in system mode, gives nullopt. Otherwise dark mode gives true and the
// remaining case false.
std::optional<bool> ClientWiring::themeDark() const {
  auto* manager = shell::ThemeManager::installed();
  if (!manager || manager->mode() == shell::ThemeMode::system) return std::nullopt;
  return manager->mode() == shell::ThemeMode::dark;
}

// The hooks are static and would outlast this object while still holding a reference to the
// runtime, so they are emptied here. In runMain the wiring is declared after the runtime and is
// thus destroyed before it.
ClientWiring::~ClientWiring() {
  shell::DesktopTrayMenu::install({});
  shell::ShellServices::install({});
  shell::Tools::setToastSink({});
  shell::Tools::setUrlOpener({});
  proxy::ConnectionStateMachine::install({});
}

}  // namespace zvk::app
