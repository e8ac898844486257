// The shell's screens on the web surface with demo data: the splash, the guide
// and the home screen, connected or not, and the screen kit's pieces
// ("/kit/pieces", "/kit/paged"), without a runner or a core.
//   zvk_screens_fixture [--seconds N] [--route /home/scaffold?tab=1] [--connected] [--guide]
#include <boost/asio/signal_set.hpp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "api/api.h"
#include "core/async/spawn.h"
#include "core/settings/settings.h"
#include "core/store/memory_storage.h"
#include "core/async/async.h"
#include "proxy/connection_state_machine.h"
#include "screens/screens.h"
#include "screens/testing/kit_pages.h"
#include "shell/app_assets.h"
#include "shell/global.h"
#include "shell/home/scaffold_connection.h"
#include "shell/home/scaffold_page.h"
#include "shell/routes/routes.h"
#include "shell/splash/splash_page.h"
#include "shell/theme.h"
#include "shell/widgets/css.h"
#include "shell/tools.h"
#include "ui/nav/route_navigator.h"
#include "ui/page/runtime.h"
#include "ui/web/web_surface.h"

namespace {

using namespace zvk;
using State = proxy::ProxyConnectionState;

// Connects and disconnects at once, as a core that always starts would.
class DemoConnection : public shell::ScaffoldConnection {
 public:
  explicit DemoConnection(bool connected) : connected_(connected) {}
  Task<std::optional<bool>> checkVpnIsOpen() override { co_return connected_; }
  void clearManualDisconnectRequested(const std::string&) override {}
  Task<void> startProxy() override {
    proxy::ConnectionStateMachine::transition(State::connecting, "user_connect");
    proxy::ConnectionStateMachine::transition(State::connected, "connected");
    connected_ = true;
    co_return;
  }
  Task<void> stopProxy() override {
    proxy::ConnectionStateMachine::transition(State::disconnecting, "user_stop");
    proxy::ConnectionStateMachine::transition(State::disconnected, "stopped");
    connected_ = false;
    co_return;
  }
  Task<bool> switchNodeViaSelector() override { co_return true; }

 private:
  bool connected_;
};

Json demoNode(int id, const char* name, const char* flag, const char* status = "NORMAL") {
  return Json{{"node_id", id}, {"name", name}, {"image_url", flag}, {"connect_status", status}};
}

void demoData(bool guide) {
  shell::Global::appVersion = "1.0.0";
  shell::Global::localData = Json{
      {"selectedNode", demoNode(1, "香港 01 · IPLC", "hk")},
      {"selectedProxyMode", 1},
      {"user", {{"email", "demo@example.com"}, {"flow_cycle_left_text", "86.5GB"}, {"product_buy_text", "立即续费"}}},
      {"showGuidePageV1.0.0", guide}};
  shell::Global::uiVisibleData = Json{{"global_entry_product", true}};
  shell::Global::nodeGroupList = Json::array(
      {Json{{"name", "亚洲线路"},
            {"node_list", Json::array({demoNode(1, "香港 01 · IPLC", "hk"), demoNode(2, "日本 东京 02", "jp"),
                                       demoNode(3, "新加坡 03", "sg")})}},
       Json{{"name", "美洲线路"},
            {"node_list", Json::array({demoNode(4, "美国 洛杉矶 VIP", "us", "BAN_LOW_LEVEL"),
                                       demoNode(5, "加拿大 多伦多", "ca")})}}});
  api::Api::apiSuccess = true;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 120;
  std::string route = "/home/scaffold";
  bool connected = false;
  bool guide = false;
  bool manual = false;  // no auto-connect on open
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) seconds = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--route") == 0 && i + 1 < argc) route = argv[++i];
    else if (std::strcmp(argv[i], "--connected") == 0) connected = true;
    else if (std::strcmp(argv[i], "--guide") == 0) guide = true;
    else if (std::strcmp(argv[i], "--manual") == 0) manual = true;
  }

  asio::io_context io;
  ui::Runtime runtime(io.get_executor());
  demoData(guide);
  auto settings = std::make_shared<core::MemoryStorage>();
  core::spawnDetached(io.get_executor(), [](std::shared_ptr<core::MemoryStorage> storage, bool manual) -> Task<void> {
    co_await core::Settings::init(storage);
    if (manual) co_await core::Settings::setNode("nodeAutoConnectOnOpen", false);
  }(settings, manual));
  shell::ScaffoldConnection::install(std::make_shared<DemoConnection>(connected));
  proxy::ConnectionStateMachine::install({.executor = io.get_executor(), .ui = std::make_shared<shell::ScaffoldUiSink>()});
  shell::Tools::setToastSink([&runtime](const shell::ToastRequest& t) {
    runtime.navigator().showToast({.text = t.text, .durationMs = static_cast<int>(t.autoHideMs)});
  });
  auto theme = shell::ThemeBuilder::install(runtime, [](std::string) {});
  auto adaptFollows = shell::Adapt::follow(runtime);
  screens::installRoutes();
  if (route == "/") {
    runtime.navigator().push(shell::Routes::rootPage(runtime.navigator()), "/");
  } else if (route == "/splash") {
    // The splash picture alone, held still (the real one leaves after 1.5 s).
    runtime.navigator().push(ui::BuilderPage::make([](const ui::BuilderContext& ctx) {
      const auto& metrics = ctx.runtime()->metrics();
      return shell::HomeSplashPage::screen(shell::UiTheme::of(ctx.runtime()).dark, metrics.width, metrics.height);
    }));
  } else {
    shell::Routes::defineOn(runtime.navigator());
    screens::testing::defineKitPages(runtime.navigator());
    runtime.navigator().jump(route);
  }

  ui::WebSurface surface(runtime, {.assets = shell::AppAssets::find});
  if (!surface.start()) {
    std::fprintf(stderr, "cannot start the web surface\n");
    return 1;
  }
  std::printf("URL %s\n", surface.url().c_str());
  std::fflush(stdout);

  asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&](const boost::system::error_code&, int) { io.stop(); });
  asio::steady_timer limit(io, std::chrono::seconds(seconds));
  limit.async_wait([&](const boost::system::error_code& ec) {
    if (!ec) io.stop();
  });
  io.run();
  surface.stop();
  runtime.navigator().clear();
  return 0;
}
