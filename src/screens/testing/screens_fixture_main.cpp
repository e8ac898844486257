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
#include "core/rules/rule_storage.h"
#include "core/settings/settings.h"
#include "core/store/memory_storage.h"
#include "core/async/async.h"
#include "proxy/connection_state_machine.h"
#include "screens/screens.h"
#include "screens/testing/kit_pages.h"
#include "screens/testing/recording_connection.h"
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

Json demoNode(int id, const char* name, const char* flag, const char* status = "NORMAL") {
  return Json{{"node_id", id}, {"name", name}, {"image_url", flag}, {"connect_status", status}};
}

void demoData(bool guide) {
  shell::Global::appVersion = "1.0.0";
  shell::Global::localData = Json{
      {"selectedNode", demoNode(1, "香港 01 · IPLC", "hk")},
      {"selectedProxyMode", 1},
      {"user",
       {{"email", "demo@example.com"},
        {"flow_cycle_left_text", "86.5GB"},
        {"product_buy_text", "立即续费"},
        // The subscription page's addresses.
        {"subscribe_link", "https://sub.example.com/sub/0123456789abcdef"},
        {"invite_code", "ZVK8DEMO"}}},
      {"showGuidePageV1.0.0", guide}};
  shell::Global::uiVisibleData = Json{{"global_entry_product", true}, {"node_settings_rss", true}};
  shell::Global::nodeGroupList = Json::array(
      {Json{{"name", "亚洲线路"},
            {"node_list", Json::array({demoNode(1, "香港 01 · IPLC", "hk"), demoNode(2, "日本 东京 02", "jp"),
                                       demoNode(3, "新加坡 03", "sg")})}},
       Json{{"name", "美洲线路"},
            {"node_list", Json::array({demoNode(4, "美国 洛杉矶 VIP", "us", "BAN_LOW_LEVEL"),
                                       demoNode(5, "加拿大 多伦多", "ca")})}}});
  api::Api::apiSuccess = true;
}

// Custom rules the rules screens show: a set of several conditions, single
// rules of each exit, one switched off.
void demoRules() {
  static core::MemoryStorage store;
  store.persistent = true;
  store.values["customRoutingRules"] = Json::array({
      Json{{"id", "d1"}, {"type", "RULE_SET"}, {"value", "流媒体"}, {"action", "PROXY_NODE"}, {"target_node_id", 2},
           {"target_node_name", "日本 东京 02"}, {"enabled", true}, {"order", 0},
           {"children", Json::array({Json{{"id", "c1"}, {"type", "DOMAIN_SUFFIX"}, {"value", "video.example.com"}},
                                     Json{{"id", "c2"}, {"type", "GEOIP"}, {"value", "JP"}}})}},
      Json{{"id", "d2"}, {"type", "RULE_SET"}, {"value", ""}, {"action", "REJECT"}, {"enabled", true}, {"order", 1},
           {"children", Json::array({Json{{"id", "c3"}, {"type", "DOMAIN_KEYWORD"}, {"value", "tracker"}}})}},
      Json{{"id", "d3"}, {"type", "DOMAIN_SUFFIX"}, {"value", "cn.example"}, {"action", "DIRECT"}, {"enabled", true},
           {"order", 2}},
      Json{{"id", "d4"}, {"type", "PROCESS_NAME"}, {"value", "chrome.exe"}, {"action", "PROXY_DEFAULT"},
           {"enabled", false}, {"order", 3}},
  }).dump();
  core::RuleStorage::bind([]() -> core::StorageInterface* { return &store; },
                          []() -> const Json& { return shell::Global::nodeGroupList; });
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
  demoRules();
  auto settings = std::make_shared<core::MemoryStorage>();
  core::spawnDetached(io.get_executor(), [](std::shared_ptr<core::MemoryStorage> storage, bool manual) -> Task<void> {
    co_await core::Settings::init(storage);
    if (manual) co_await core::Settings::setNode("nodeAutoConnectOnOpen", false);
  }(settings, manual));
  // A core that always starts at once.
  auto connection = std::make_shared<screens::testing::RecordingConnection>();
  connection->coreRunning = connected;
  shell::ScaffoldConnection::install(connection);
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
