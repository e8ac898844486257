#include "app/app_process.h"

#include <cstdio>
#include <exception>
#include <optional>

#include "app/app_startup.h"
#include "app/client_wiring.h"
#include "app/desktop_frame.h"
#include "app/standin_entry.h"
#include "app/quick_connect_main.h"
#include "core/async/spawn.h"
#include "proxy/app_seams.h"
#include "proxy/cli_bridge/cli_bridge.h"
#include "runner/host_channels.h"
#include "screens/screens.h"
#include "shell/app_assets.h"
#include "shell/global.h"
#include "shell/widgets/css.h"
#include "ui/nav/route_navigator.h"
#include "ui/web/web_surface.h"

namespace zvk::app {

namespace {

// The runner shows the page; its address carries the surface's token and so
// travels over the channel, never on a command line.
Task<void> showAndStart(runner::Channels& channels, std::string url, AppStartup& startup) {
  runner::WindowPlugin window(channels);
  co_await window.openPage(std::move(url));
  co_await startup.main();
}

Task<void> quickConnectOnce(runner::Channels& channels) {
  co_await quickConnect(channels, quickConnectRefreshAsItStands());
}

}  // namespace

int runMain(const ZvkRunnerHost* host) {
  try {
    asio::io_context io;
    runner::HostChannels channels(io.get_executor(), host);
    runner::ScopedChannels scoped(channels);
    ui::Runtime runtime(io.get_executor());
    // The connect road's exit verification, reports and tray repaint, for the life of the loop.
    ClientProxySeams proxySeams(io.get_executor());
    struct SeamsInstalled {
      explicit SeamsInstalled(proxy::ProxySeams& seams) { proxy::ProxySeams::install(&seams); }
      ~SeamsInstalled() { proxy::ProxySeams::install(nullptr); }
    } seamsInstalled(proxySeams);
    ui::WebSurface surface(runtime, {.assets = shell::AppAssets::find});
    if (!surface.start()) {
      std::fprintf(stderr, "zvkapp: the web surface cannot listen\n");
      return 1;
    }
    std::optional<int> exitCode;
    auto exit = [&](int code) {
      if (!exitCode) exitCode = code;
      io.stop();
    };
    channels.onQuit([&] { exit(0); });
    applyStandinEnvironment();
    DesktopFrame frame(channels, surface, io.get_executor());
    ClientWiring client(runtime, exit);
    auto steps = StartupSteps::defaults();
    steps.rootPage = [&client] { return client.rootPage(); };
    steps.themeDark = [&client] { return client.themeDark(); };
    // Screen units follow the window's view: its size reaches the runtime from
    // the page, and the start-up and every resize take it again.
    auto adaptFollows = shell::Adapt::follow(runtime);
    steps.refreshScreenMetrics = [&runtime](const runner::Rect&) { shell::Adapt::refresh(runtime); };
    shell::StartupSeams seams;
    seams.configureRoutes = screens::installRoutes;
    seams.initCliBridge = proxy::CliBridge::init;
    shell::Global::installStartup(std::move(seams));
    AppStartup startup(runtime, channels, std::move(steps), exit);
    core::spawnDetached(io, showAndStart(channels, surface.url(), startup));
    io.run();
    surface.stop();
    runtime.navigator().clear();
    return exitCode.value_or(0);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zvkapp: %s\n", e.what());
    return 1;
  }
}

int runQuickConnectMain(const ZvkRunnerHost* host) {
  try {
    asio::io_context io;
    runner::HostChannels channels(io.get_executor(), host);
    runner::ScopedChannels scoped(channels);
    core::runToEnd(io, quickConnectOnce(channels));
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zvkapp: %s\n", e.what());
    return 1;
  }
}

}  // namespace zvk::app
