// The shell's screens on the web surface with demo data: the splash, the guide
// and the home screen, connected or not, and the screen kit's pieces
// ("/kit/pieces", "/kit/paged"), without a runner or a core.
//   zvk_screens_fixture [--seconds N] [--route /home/scaffold?tab=1] [--connected] [--guide] [--service]
//                       [--log-traffic MS]  (core log lines every MS ms, the log display on)
//                       [--diagnostics]  (the runner answers the troubleshooter: a missing Windows proxy, Clash running)
//                       [--rules N]  (N custom rules: the four demo ones, then plain ones)
//                       [--webview working|broken]  (a web view for "/misc/webview": one that shows a
//                       page and has history behind it, or one whose view cannot be made)
// --push PATH (repeatable) opens more screens over the route, in order.
// --service answers the API from an in-process stand-in service (its plain
// root is printed as "SERVICE <root>", for a scenario's look at what it got).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/api.h"
#include "api/request/tls_policy.h"
#include "core/async/spawn.h"
#include "core/rules/rule_storage.h"
#include "core/settings/settings.h"
#include "core/store/memory_storage.h"
#include "core/async/async.h"
#include "proxy/connection_state_machine.h"
#include "runner/plugins.h"
#include "runner/testing/fake_channels.h"
#include "screens/misc/webview_page.h"
#include "screens/screens.h"
#include "screens/testing/kit_pages.h"
#include "screens/testing/recording_connection.h"
#include "shell/app_assets.h"
#include "shell/global.h"
#include "shell/home/scaffold_connection.h"
#include "shell/home/scaffold_page.h"
#include "api/request/tls_policy.h"
#include "psox/exit/probe_targets.h"
#include "service/service.h"
#include "shell/routes/routes.h"
#include "ui/testing/serve_fixture.h"
#include "shell/splash/splash_page.h"
#include "shell/theme.h"
#include "shell/widgets/css.h"
#include "shell/tools.h"
#include "ui/nav/route_navigator.h"
#include "ui/page/runtime.h"
#include "service/service.h"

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
        {"invite_code", "ZVKDEMO"}}},
      {"showGuidePageV1.0.0", guide}};
  shell::Global::uiVisibleData = Json{{"global_entry_product", true}, {"node_settings_rss", true}};
  // The node list: its strip, footer and help link, with tags and rates to filter by.
  shell::Global::uiVisibleData.update(Json{{"node_top_announcement", true}, {"global_check_in", true},
                                           {"node_need_more", true}, {"node_know_more", true}});
  shell::Global::unreadMessageCount = 3;
  shell::Global::unreadMessageData = Json{{"message_id", 1}, {"title", "服务公告"},
                                          {"content", "新加坡线路今晚 2 点维护，约 30 分钟。"},
                                          {"concat_text", "服务公告：新加坡线路今晚 2 点维护，约 30 分钟。"}};
  auto tagged = [](Json node, Json tags, double rate) {
    node["tag_list"] = std::move(tags);
    node["flow_calc_rate"] = rate;
    node["bandwidth"] = "1Gbps";
    node["load_speed"] = "32%";
    node["load_state"] = "HIGH";
    return node;
  };
  shell::Global::nodeGroupList = Json::array(
      {Json{{"group_id", 1}, {"name", "亚洲线路"}, {"description", "延迟低，适合日常浏览与游戏。"},
            {"node_list", Json::array({tagged(demoNode(1, "香港 01 · IPLC", "hk"), {"IPLC", "游戏"}, 1.5),
                                       tagged(demoNode(2, "日本 东京 02", "jp"), {"流媒体"}, 1),
                                       demoNode(3, "新加坡 03", "sg")})}},
       Json{{"group_id", 2}, {"name", "美洲线路"}, {"description", "适合访问美洲的服务。"},
            {"node_list", Json::array({tagged(demoNode(4, "美国 洛杉矶 VIP", "us", "BAN_LOW_LEVEL"), {"VIP"}, 2),
                                       demoNode(5, "加拿大 多伦多", "ca")})}}});
  api::Api::apiSuccess = true;
}

// The "mine" tab's account, menu, plans and help: the server-driven flags,
// links and texts, two plan groups and three FAQ groups.
void demoShop() {
  auto& user = shell::Global::localData["user"];
  user["password_raw"] = "Tmp12345";
  user["vip_time_text"] = "会员剩余 30 天";
  user["hint_text_device"] = "2 台在线";
  for (const char* flag : {"mine_entry_message", "mine_invite_friend", "mine_vip_time_bill", "mine_entry_faq",
                           "mine_entry_feedback", "mine_entry_account_bind", "mine_change_password", "mine_account_change",
                           "mine_device_management", "mine_entry_about", "mine_update_version", "mine_other_download",
                           "mine_flow_records"}) {
    shell::Global::uiVisibleData[flag] = true;
  }
  auto link = [](const char* icon, const char* title, const char* hint, const char* type, const char* target) {
    return Json{{"icon_url", icon}, {"title", title}, {"hint_text", hint}, {"jump_type", type}, {"jump_target", target}};
  };
  shell::Global::pageLinkData = Json{
      {"base_url", "https://zevkaro.example"},
      {"downloads", "/download"},
      {"about", "/about"},
      {"short", "zevkaro.example"},
      {"me_menu",
       {{"prefix_list", Json::array({link("notice_icon", "服务公告", "新", "OUT_APP_WEB_URL", "https://zevkaro.example/notice")})},
        {"suffix_list", Json::array({link("mail_icon", "客服邮箱", "support@example.com", "COPY_TEXT", "support@example.com")})},
        {"vip_apple_id", link("apple_icon", "共享账号", "会员专享", "COPY_TEXT", "shared@example.com")}}}};
  shell::Global::imageTextData = Json{{"invite_hint_text", "邀请有礼"},
                                      {"payment_explain_text", "支付完成后会员时长会在 1 分钟内到账。"},
                                      {"payment_prefer_text", "推荐使用支付宝，到账最快。"}};
  shell::Global::unreadMessageCount = 3;
  auto methods = [] {
    return Json::array({Json{{"payment_method_id", 2}, {"name", "支付宝"}, {"description", "推荐"}, {"discount_text", "85折"},
                             {"discount_rate", 0.85}},
                        Json{{"payment_method_id", 3}, {"name", "微信支付"}, {"discount_rate", 1}},
                        Json{{"payment_method_id", 1}, {"name", "余额支付"}}});
  };
  auto plan = [&](int id, const char* name, int days, double price, const char* promote, const char* badge) {
    return Json{{"product_id", id}, {"name", name}, {"contain_vip_days", days}, {"price_current", price},
                {"promote_text", promote}, {"promote_tips", "到期自动停止，不续费"}, {"price_convert_text", "约 ¥0.9/天"},
                {"discount_text", badge}, {"payment_method_list", methods()}};
  };
  auto privileges = Json::array({Json{{"name", "全部线路"}, {"description", "可使用全部线路。"}},
                                 Json{{"name", "不限速"}, {"description", "带宽不设上限。"}}});
  shell::Global::productGroupList = Json::array(
      {Json{{"level_name", "基础会员"}, {"product_list", Json::array({plan(101, "基础月卡", 30, 30, "基础线路", "")})},
            {"privilege_list", privileges}},
       Json{{"level_name", "高级会员"},
            {"product_list", Json::array({plan(201, "高级月卡", 30, 12.345, "全部线路", ""),
                                          plan(202, "高级季卡", 90, 10, "全部线路，每月 300 GB", "推荐")})},
            {"privilege_list", privileges}}});
  Json faq = Json::array();
  for (const char* name : {"新手入门", "账号问题", "会员与支付"}) {
    Json list = Json::array();
    for (int i = 1; i <= 3; ++i) {
      list.push_back({{"question", std::string(name) + "：问题 " + std::to_string(i)},
                      {"answer", "这是「" + std::string(name) + "」第 " + std::to_string(i) + " 个问题的解答。"}});
    }
    faq.push_back({{"name", name}, {"list", list}});
  }
  shell::Global::faqGroupList = faq;
}

// Custom rules the rules screens show: a set of several conditions, single
// rules of each exit, one switched off; plain rules after them up to `count`.
void demoRules(int count) {
  static core::MemoryStorage store;
  store.persistent = true;
  Json rules = Json::array({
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
  });
  for (int i = static_cast<int>(rules.size()); i < count; ++i) {
    rules.push_back(Json{{"id", "p" + std::to_string(i)}, {"type", "DOMAIN_SUFFIX"},
                         {"value", "host" + std::to_string(i) + ".example"}, {"action", i % 2 ? "DIRECT" : "REJECT"},
                         {"enabled", i % 3 != 0}, {"order", i}});
  }
  store.values["customRoutingRules"] = rules.dump();
  core::RuleStorage::bind([]() -> core::StorageInterface* { return &store; },
                          []() -> const Json& { return shell::Global::nodeGroupList; });
}

// A core at work: lines of every colour the log page knows, three every
// period, as the runner's log stream sends them.
class CoreLogFeed {
 public:
  CoreLogFeed(asio::io_context& io, runner::FakeChannels& channels, int periodMs)
      : timer_(io), channels_(channels), period_(periodMs) {}
  void start() {
    static const char* kinds[] = {
        "INFO [%d 12ms] outbound/trojan[proxy]: outbound connection to 203.0.113.%d:443",
        "DEBUG dns: exchanged www.example.com A 93.184.216.%d (id %d)",
        "INFO router: match domain_suffix=example.com => route proxy (%d.%d)",
        "WARN [warn] slow handshake with 198.51.100.%d after %d ms",
        "ERROR [error] dial tcp 192.0.2.%d:443: i/o timeout (%d)",
        "INFO [%d] inbound/mixed[mixed-in]: inbound connection from 127.0.0.1:%d",
    };
    std::string batch;
    for (int k = 0; k < 3; ++k, ++n_) {
      char line[200];
      std::snprintf(line, sizeof line, kinds[n_ % 6], n_ % 250, n_);
      const int second = n_ % 60;
      batch += std::string("+0800 2026-01-01 08:00:") + (second < 10 ? "0" : "") + std::to_string(second) + " " + line + "\n";
    }
    channels_.emit(runner::kLogStreamChannel, Json(batch));
    timer_.expires_after(std::chrono::milliseconds(period_));
    timer_.async_wait([this](const boost::system::error_code& ec) {
      if (!ec) start();
    });
  }

 private:
  asio::steady_timer timer_;
  runner::FakeChannels& channels_;
  int period_;
  int n_ = 0;
};

}  // namespace

// A stand-in web view: it draws a page of text, reports its first load and
// that it has a page behind it; "broken" cannot draw its view.
struct DemoWebview : screens::misc::WebviewController {
  bool broken = false;
  void reload() override {}
  void goBack() override {}
  void goForward() override {}
  ui::Element view() override {
    if (broken) throw std::runtime_error("the surface is gone");
    return ui::padding(ui::Insets::all(16), ui::column({ui::text("示例网页", {.size = 20, .weight = 600}),
                                                        ui::text("这是一个内嵌网页的替身，用来查看页面的工具栏和遮罩。", {.size = 14})},
                                                       {.gap = 8}));
  }
};

void installDemoWebview(asio::io_context& io, bool broken) {
  screens::misc::WebviewPlatform::install([&io, broken](const std::string&, screens::misc::WebviewEvents events) {
    auto view = std::make_shared<DemoWebview>();
    view->broken = broken;
    asio::post(io, [events] {
      events.firstLoadEnded();
      events.navigated(true, false);
    });
    return view;
  });
}

int main(int argc, char** argv) {
  int seconds = 120;
  std::string route = "/home/scaffold";
  bool connected = false;
  bool guide = false;
  bool manual = false;  // no auto-connect on open
  int ruleCount = 0;
  int logTrafficMs = 0;
  bool service = false;
  bool diagnostics = false;
  std::vector<std::string> pushes;
  std::string webview;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) seconds = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--route") == 0 && i + 1 < argc) route = argv[++i];
    else if (std::strcmp(argv[i], "--connected") == 0) connected = true;
    else if (std::strcmp(argv[i], "--guide") == 0) guide = true;
    else if (std::strcmp(argv[i], "--manual") == 0) manual = true;
    else if (std::strcmp(argv[i], "--log-traffic") == 0 && i + 1 < argc) logTrafficMs = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--push") == 0 && i + 1 < argc) pushes.push_back(argv[++i]);
    else if (std::strcmp(argv[i], "--service") == 0) service = true;
    else if (std::strcmp(argv[i], "--diagnostics") == 0) diagnostics = true;
    else if (std::strcmp(argv[i], "--rules") == 0 && i + 1 < argc) ruleCount = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--webview") == 0 && i + 1 < argc) webview = argv[++i];
  }

  asio::io_context io;
  ui::Runtime runtime(io.get_executor());
  demoData(guide);
  demoShop();
  if (!webview.empty()) installDemoWebview(io, webview == "broken");
  std::unique_ptr<standins::StandinService> standin;
  if (service) {
    standin = std::make_unique<standins::StandinService>();
    standin->start();
    api::TlsPolicy::addTrustAnchorPem(standin->authorityPem());
    api::Api::setBuiltInRoots(standin->tlsRoot(), "{CONF_API_ROOT_LIST}");
    // The service's own texts for the account screens.
    const Json data = standin->api().appData();
    for (const auto& [key, field] : {std::pair{"app_image_text_data", &shell::Global::imageTextData},
                                     std::pair{"enum_data", &shell::Global::enumData},
                                     std::pair{"ui_visible_data", &shell::Global::uiVisibleData},
                                     std::pair{"page_link_data", &shell::Global::pageLinkData}}) {
      if (data.contains(key) && data[key].is_object()) *field = data[key];
    }
    std::printf("SERVICE %s\n", standin->plainRoot().c_str());
  }
  // The connection probe's pages on loopback (nothing here reaches the internet).
  standins::StandinService probePages;
  probePages.start();
  api::TlsPolicy::addTrustAnchorPem(probePages.authorityPem());
  {
    const std::string root = probePages.tlsRoot();
    psox::WindowsReality::connectivityCheckUrl = root + "/generate_204";
    psox::WindowsReality::secondaryConnectivityCheckUrl = root + "/generate_204";
    psox::WindowsReality::traceUrl = root + "/cdn-cgi/trace";
    psox::ProbeTargets::exitIpUrl = root + "/exit-ip";
    psox::ProbeTargets::geolocationHost = root.substr(root.find("://") + 3);
    psox::ProbeTargets::externalProbePageUrl = probePages.plainRoot() + "/exit-ip";
    psox::ProbeTargets::plainCheckUrls = {probePages.plainRoot() + "/generate_204", probePages.plainRoot() + "/generate_204"};
    // The pages' base address too, so the exit-IP tool under it stays on loopback.
    shell::Global::pageLinkData["base_url"] = root;
  }
  demoRules(ruleCount);
  auto settings = std::make_shared<core::MemoryStorage>();
  core::spawnDetached(io.get_executor(), [](std::shared_ptr<core::MemoryStorage> storage, bool manual, bool log) -> Task<void> {
    co_await core::Settings::init(storage);
    if (manual) co_await core::Settings::setNode("nodeAutoConnectOnOpen", false);
    if (log) co_await core::Settings::setNode("nodeLogEnabled", true);
  }(settings, manual, logTrafficMs > 0));
  // The runner's log stream, fed while the fixture runs.
  runner::FakeChannels channels;
  std::optional<runner::ScopedChannels> scopedChannels;
  if (logTrafficMs > 0 || diagnostics || service) scopedChannels.emplace(channels);
  if (logTrafficMs > 0) channels.reply(runner::kProxyServiceChannel, "setLogEnabled", nullptr);
  // The account screens copy codes and links: the clipboard takes them.
  if (logTrafficMs > 0 || service) channels.reply(runner::kClipboardPlugin, "setData", true);
  if (diagnostics) {
    // The troubleshooter's findings: Clash running, the Windows proxy not ours
    // (its fix answers a ticket), the rest sound or not answered.
    for (const auto& [method, answer] : std::vector<std::pair<const char*, Json>>{
             {"diagLoopback", 0},
             {"diagCore", Json{{"state", "ok"}, {"size", 4096}, {"expectedSize", 4096}}},
             {"diagPorts", Json{{"occupied", false}, {"reserved", false}, {"port", 10793}}},
             {"diagSoftware", Json::array({"clash"})},
             {"diagSystemProxy", "missing"},
             {"diagFixProxy", 7},
             {"diagUndoProxy", true},
             {"diagTun", Json{{"driver", true}, {"conflict", false}}},
             {"diagCoreFileError", 0},
             {"diagFindResidualCore", 0}}) {
      channels.reply(runner::kProxyServiceChannel, method, answer);
    }
  }
  // The settings are in before the first page reads them.
  for (int i = 0; i < 100 && !(core::Settings::initialized() && (logTrafficMs == 0 || core::Settings::getNode("nodeLogEnabled") == true)); ++i) {
    io.poll();
  }
  io.restart();
  // A core that always starts at once.
  auto connection = std::make_shared<screens::testing::RecordingConnection>();
  connection->coreRunning = connected;
  shell::ScaffoldConnection::install(connection);
  proxy::ConnectionStateMachine::install({.executor = io.get_executor(), .ui = std::make_shared<shell::ScaffoldUiSink>()});
  shell::Tools::setToastSink([&runtime](const shell::ToastRequest& t) { shell::Tools::presentToast(runtime, t); });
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
    for (const auto& p : pushes) runtime.navigator().jump(p);
  }

  CoreLogFeed feed(io, channels, logTrafficMs);
  if (logTrafficMs > 0) feed.start();

  return ui::testing::serveFixture(io, runtime, {.assets = shell::AppAssets::find}, seconds);
}
