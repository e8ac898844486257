// The node settings page on the screen harness: what each switch stores and
// restarts by connection state, the proxy mode's one entry, the developer
// taps, the forced API root, DNS and port, the copies and links.
#include <gtest/gtest.h>

#include "appdata/app_data.h"
#include "core/log/log_capture.h"
#include "core/process/system_tools.h"
#include "core/settings/settings.h"
#include "core/store/memory_storage.h"
#include "proxy/connection_state_machine.h"
#include "proxy/proxy_seams.h"
#include "proxy/session_ports.h"
#include "runner/plugins.h"
#include "runner/proxy_service_channel.h"
#include "screens/node/settings/advanced_network.h"
#include "screens/node/settings/forced_api_url.h"
#include "screens/node/settings/proxy_mode.h"
#include "screens/node/settings/settings_test_world.h"
#include "shell/global.h"
#include "shell/tools.h"
#include "ui/nav/builder_page.h"

namespace zvk::screens::settings {
namespace {

using ui::Finder;
using State = proxy::ProxyConnectionState;
using Calls = std::vector<std::string>;

TEST(NodeSettings, SwitchesStoreAndRestartARunningCore) {
  struct Switch {
    const char* key;  // the switch's element
    const char* setting;
    Json before;      // stored before the page opens
    bool after;
    bool restarts;    // follows the restart rule
    Calls extra;      // calls made whatever the state
  };
  const Switch switches[] = {
      {"switch_allow_lan", "nodeAllowLanConnect", Json(), true, true, {}},
      {"switch_tun", "nodeEnableTun", Json(), true, true, {"clearTunFallback:true"}},
      {"switch_tun", "nodeEnableTun", true, false, true, {"clearTunFallback:false"}},
      {"switch_custom_rules", "nodeCustomRulesEnabled", Json(), false, true, {}},
      {"switch_auto_connect", "nodeAutoConnectOnOpen", false, true, false, {}},
      {"switch_open_on_start", "systemOpenOnStart", Json(), true, false, {}},
  };
  const State states[] = {State::connected, State::backgroundReload, State::connecting, State::disconnected};
  SettingsWorld w;
  for (const auto& sw : switches) {
    for (State state : states) {
      SCOPED_TRACE(std::string(sw.key) + " in " + std::string(appdata::proxyConnectionStateName(state)));
      w.start(state, {{sw.setting, sw.before}});
      w.h.d().toggle(Finder::key(sw.key));
      const Json stored = std::string(sw.setting).starts_with("system") ? core::Settings::getSystem(sw.setting)
                                                                         : core::Settings::getNode(sw.setting);
      EXPECT_EQ(stored, sw.after);
      Calls calls = sw.extra;
      if (sw.restarts && (state == State::connected || state == State::backgroundReload)) calls.push_back("restart");
      EXPECT_EQ(w.h.calls(), calls);
      EXPECT_EQ(w.h.d().find(Finder::key(sw.key)).prop("value", !sw.after), sw.after);
    }
  }
}

// Each switch's line comes after its work and carries the value taken.
TEST(NodeSettings, EachSwitchLogsTheValueItTakes) {
  const std::pair<const char*, const char*> cases[] = {
      {"switch_allow_lan", "_onSetAllowLanConnectAction, payload: true"},
      {"switch_auto_connect", "_onSetAutoConnectOnOpenAction, payload: false"},
      {"switch_tun", "_onSetEnableTunModeAction, payload: true"},
      {"switch_open_on_start", "_onSetOpenOnStartAction, payload: true"},
  };
  SettingsWorld w;
  for (const auto& [key, line] : cases) {
    SCOPED_TRACE(key);
    w.start(State::disconnected);
    core::LogCapture capture;
    w.h.d().toggle(Finder::key(key));
    std::vector<std::string> lines;
    for (const auto& l : capture.lines()) {
      if (l.tag == "/node/settings/reducer") lines.push_back(l.message);
    }
    EXPECT_EQ(lines, std::vector<std::string>{line});
  }
}

TEST(NodeSettings, AdvancedOptionsSheetFlipsEachSwitchThroughThePage) {
  struct Case {
    const char* key;
    const char* setting;
    State state;
    Calls calls;
    std::vector<std::string> selfHeal;
  };
  const Case cases[] = {
      {"switch_tfo", "nodeEnableTfo", State::connected, {"restart"}, {}},
      {"switch_mux", "nodeEnableMux", State::backgroundReload, {"restart"}, {}},
      {"switch_mux", "nodeEnableMux", State::disconnected, {}, {}},
      // Off stops self-heal in every state; no restart of the core.
      {"switch_self_heal", "nodeSelfHealEnabled", State::connected, {}, {"stop:setting_off"}},
      {"switch_self_heal", "nodeSelfHealEnabled", State::disconnected, {}, {"stop:setting_off"}},
  };
  SettingsWorld w;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " in " + std::string(appdata::proxyConnectionStateName(c.state)));
    w.start(c.state);
    // All three absent: on.
    EXPECT_TRUE(w.h.d().exists(Finder::text("已开启: 自愈、TFO、MUX")));
    w.h.d().tap(Finder::key("row_advanced_options"));
    w.h.d().toggle(Finder::key(c.key));
    EXPECT_EQ(core::Settings::getNode(c.setting), false);
    EXPECT_EQ(w.h.calls(), c.calls);
    EXPECT_EQ(w.seams.selfHeal, c.selfHeal);
    EXPECT_FALSE(w.h.d().find(Finder::key(c.key)).prop("value", true));
  }
  // On again: self-heal starts only on a running core.
  for (State state : {State::connected, State::disconnected}) {
    w.start(state, {{"nodeSelfHealEnabled", false}});
    EXPECT_TRUE(w.h.d().exists(Finder::text("已开启: TFO、MUX")));
    w.h.d().tap(Finder::key("row_advanced_options"));
    w.h.d().toggle(Finder::key("switch_self_heal"));
    const std::vector<std::string> expected =
        state == State::connected ? std::vector<std::string>{"start", "trigger:setting_on"} : std::vector<std::string>{};
    EXPECT_EQ(w.seams.selfHeal, expected);
  }
  // Two flips of TFO while connected: two restarts; an info icon changes nothing.
  w.start(State::connected, {{"nodeSelfHealEnabled", false}, {"nodeEnableTfo", false}, {"nodeEnableMux", false}});
  EXPECT_TRUE(w.h.d().exists(Finder::text("连接自愈、TFO、多路复用等")));
  w.h.d().tap(Finder::key("row_advanced_options"));
  w.h.d().toggle(Finder::key("switch_tfo"));
  w.h.d().toggle(Finder::key("switch_tfo"));
  w.h.d().tap(Finder::key("switch_mux_info"));
  EXPECT_TRUE(w.h.d().exists(Finder::text("不建议开启")));
  EXPECT_EQ(w.h.calls(), (Calls{"restart", "restart"}));
  EXPECT_EQ(core::Settings::getNode("nodeEnableMux"), false);
}

TEST(NodeSettings, AbsentAndWrongTypedSettingsShowTheirDefaults) {
  SettingsWorld w;
  w.start(State::disconnected);
  for (const char* on : {"switch_custom_rules"}) EXPECT_TRUE(w.h.d().find(Finder::key(on)).prop("value", false));
  EXPECT_FALSE(w.h.d().find(Finder::key("switch_tun")).prop("value", true));
  EXPECT_TRUE(w.h.d().exists(Finder::text("自定义 DNS 和代理端口")));

  w.start(State::disconnected, {{"nodeEnableTun", "yes"},
                                {"nodeEnableMux", "off"},
                                {"nodeCustomMixedPort", "8080"},
                                {"nodeCustomDns", 42},
                                {"nodeCustomRulesEnabled", 0}},
          {{"forcedApiUrl", 7}, {"developerOptions", true}});
  EXPECT_FALSE(w.h.d().find(Finder::key("switch_tun")).prop("value", true));
  EXPECT_TRUE(w.h.d().exists(Finder::text("已开启: 自愈、TFO、MUX")));
  EXPECT_TRUE(w.h.d().find(Finder::key("switch_custom_rules")).prop("value", false));
  EXPECT_TRUE(w.h.d().exists(Finder::text("自定义 DNS 和代理端口")));
  EXPECT_TRUE(w.h.d().exists(Finder::text("当前HTTP/SOCKS5代理端口: 10793")));
  EXPECT_TRUE(w.h.d().exists(Finder::text("网络异常时，输入官方提供的接口地址尝试恢复")));
}

TEST(NodeSettings, TheProxyModeIsStoredAtOnceSavedLaterAndReachesTheCore) {
  SettingsWorld w;
  w.start(State::disconnected);
  core::LogCapture log;
  EXPECT_TRUE(w.h.d().run(handleSettingsSetProxyMode(1)));  // absent reads as 1
  EXPECT_EQ(w.h.calls(), Calls{});
  EXPECT_FALSE(w.h.d().run(handleSettingsSetProxyMode(3)));
  EXPECT_EQ(appdata::AppData::selectedProxyMode(), 3);
  EXPECT_EQ(w.h.calls(), Calls{"setProxyMode:3"});  // the proxy service reloads only a running core
  EXPECT_FALSE(log.contains("选择代理模式，保存:"));
  w.h.d().advance(std::chrono::milliseconds(300));
  EXPECT_TRUE(log.contains("选择代理模式，保存: 3", "/node/settings/effect"));
  EXPECT_TRUE(w.h.d().run(handleSettingsSetProxyMode(3)));
  EXPECT_EQ(w.h.calls(), Calls{"setProxyMode:3"});
}

TEST(NodeSettings, SevenTitleTapsTurnOnTheDeveloperSectionAndTheNextTurnsItOff) {
  SettingsWorld w;
  w.start(State::disconnected, {}, {{"developerOptions", false}});
  std::vector<std::string> toasts;
  for (int tap = 1; tap <= 8; ++tap) {
    w.h.d().tap(Finder::key("app_bar_title"));
    const bool on = tap == 7;
    EXPECT_EQ(w.h.d().exists(Finder::key("section_developer")), on) << "tap " << tap;
  }
  EXPECT_EQ(w.h.toasts(), (std::vector<std::string>{"再按2次开启开发者模式", "已开启开发者模式", "已关闭开发者模式"}));
  // Opened with the options on: the first tap turns them off.
  w.start(State::disconnected, {}, {{"developerOptions", true}});
  EXPECT_TRUE(w.h.d().exists(Finder::key("section_developer")));
  w.h.d().tap(Finder::key("app_bar_title"));
  EXPECT_FALSE(w.h.d().exists(Finder::key("section_developer")));
  EXPECT_EQ(w.h.toasts(), std::vector<std::string>{"已关闭开发者模式"});
}

TEST(NodeSettings, ForcedApiRootIsCleanedCheckedStoredAndRefetches) {
  struct Case {
    const char* typed;
    Json stored;
    bool answered;  // the fetched data has a server time
  };
  const Case cases[] = {
      {"https://api.exa mple.com ", "https://api.example.com", true},
      {"   ", "", true},
      {"http://api.example.com/", "http://api.example.com/", true},
      {"https://api.example.com", "https://api.example.com", false},
  };
  const std::string connected =
      "连接成功，服务器时间: " + shell::Tools::formatServerTimeDisplay("2026-01-01 08:00:05", "");
  SettingsWorld w;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    w.start(State::disconnected, {}, {{"developerOptions", true}, {"forcedApiUrl", "https://old.example.com"}});
    w.h.setImageTexts(c.answered ? Json{{"server_time", "2026-01-01 08:00:05"}} : Json::object());
    EXPECT_TRUE(w.h.d().exists(Finder::text("已设置：https://old.example.com")));
    w.h.d().tap(Finder::key("row_forced_api"));
    w.h.d().type(Finder::key("forced_api_field"), c.typed);
    w.h.d().tap(Finder::key("forced_api_submit"));
    EXPECT_EQ(core::Settings::getSystem("forcedApiUrl"), c.stored);
    EXPECT_EQ(w.h.dataUpdates(), std::vector<bool>{true});
    EXPECT_EQ(w.h.toasts(), std::vector<std::string>{c.answered ? connected : "连接失败或超时，请重试"});
    EXPECT_FALSE(w.h.d().exists(Finder::key("forced_api_sheet")));
  }
  // A rejected root never leaves the sheet; closing submits nothing.
  w.start(State::disconnected, {}, {{"developerOptions", true}});
  w.h.d().tap(Finder::key("row_forced_api"));
  w.h.d().type(Finder::key("forced_api_field"), "http://localhost:8080");
  w.h.d().tap(Finder::key("forced_api_submit"));
  EXPECT_TRUE(w.h.d().exists(Finder::key("forced_api_sheet")));
  EXPECT_TRUE(w.h.d().exists(Finder::text("请输入有效的 URL，以 http 开头，末尾不要 /")));
  w.h.d().tap(Finder::key("sheet_close"));
  EXPECT_EQ(core::Settings::getSystem("forcedApiUrl"), "");
  EXPECT_EQ(w.h.dataUpdates(), std::vector<bool>{});
}

TEST(NodeSettings, ForcedApiFieldJudgesFromTwelveCharacters) {
  struct Case {
    const char* typed;
    ForcedApiCheck::Tone tone;
    const char* counter;
  };
  const Case cases[] = {
      {"", ForcedApiCheck::Tone::neutral, "0/200"},
      {"https://", ForcedApiCheck::Tone::valid, "8/200"},
      {"http://abcd", ForcedApiCheck::Tone::valid, "11/200"},  // 11: not judged
      {"http://abcde", ForcedApiCheck::Tone::invalid, "12/200"},
      {"http://a b.cn", ForcedApiCheck::Tone::valid, "12/200"},  // the space is not counted
      {"http://api.cn", ForcedApiCheck::Tone::valid, "13/200"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    const auto check = checkForcedApiUrl(c.typed);
    EXPECT_EQ(check.tone, c.tone);
    EXPECT_EQ(check.counter, c.counter);
    EXPECT_EQ(check.status, c.tone == ForcedApiCheck::Tone::invalid ? "请输入有效的 URL，以 http 开头，末尾不要 /"
                                                                    : "留空则使用默认接口地址");
  }
}

TEST(NodeSettings, DnsAndPortChecks) {
  struct Dns {
    const char* text;
    bool valid;
  };
  const Dns dns[] = {{"223.5.5.5", true},  {"0.0.0.0", true},     {"255.255.255.255", true}, {"01.2.3.4", false},
                     {"1.2.3", false},     {"1.2.3.4.5", false},  {"1.2.3.256", false},      {"1..3.4", false},
                     {"1.2.3.4 ", false},  {"a.b.c.d", false},    {"", false}};
  for (const auto& c : dns) EXPECT_EQ(isValidIpv4(c.text), c.valid) << c.text;
  EXPECT_EQ(checkDns(" 1.2.3.4 ").tone, FieldCheck::Tone::valid);  // trimmed first
  EXPECT_EQ(checkDns("1.2.3").help, "请输入有效的 IPv4 地址，如 223.5.5.5");
  struct Port {
    const char* text;
    FieldCheck::Tone tone;
  };
  const Port ports[] = {{"", FieldCheck::Tone::neutral},        {"1024", FieldCheck::Tone::valid},
                        {"65535", FieldCheck::Tone::valid},      {"1023", FieldCheck::Tone::invalid},
                        {"65536", FieldCheck::Tone::invalid},    {"0", FieldCheck::Tone::invalid}};
  for (const auto& c : ports) EXPECT_EQ(checkPort(c.text).tone, c.tone) << c.text;
}

TEST(NodeSettings, SavingDnsAndPort) {
  struct Case {
    const char* what;
    const char* dns;
    const char* port;
    State state;
    std::string toast;
    Json storedDns, storedPort;  // null: nothing stored
    Calls calls;
    std::string subtitle;
  };
  const Case cases[] = {
      {"both while connected", " 1.2.3.4 ", "24567", State::connected, "已保存", "1.2.3.4", 24567, {"restart"},
       "DNS: 1.2.3.4  端口: 24567"},
      {"a port alone", "", "24567", State::disconnected, "已保存", "", 24567, {}, "端口: 24567"},
      {"both empty clear both and restart", "", "", State::connected, "已保存", "", 0, {"restart"}, "自定义 DNS 和代理端口"},
      {"0 is no port", "", "0", State::disconnected, "已保存", "", 0, {}, "自定义 DNS 和代理端口"},
      {"bad DNS", "1.2.3", "24567", State::connected, "请输入有效的 IPv4 地址", Json(), Json(), {}, ""},
      {"port out of range", "", "1023", State::connected, "端口范围 1024 ~ 65535", Json(), Json(), {}, ""},
      {"reserved port, not even the DNS", "1.2.3.4", "50010", State::connected,
       "端口 50010 被 Windows 系统保留（Hyper-V/WSL 等占用），请换一个", Json(), Json(), {}, ""},
  };
  SettingsWorld w;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    w.start(c.state);
    w.h.d().tap(Finder::key("row_advanced_network"));
    w.h.d().type(Finder::key("dns_field"), c.dns);
    w.h.d().type(Finder::key("port_field"), c.port);
    w.h.d().tap(Finder::key("network_save"));
    EXPECT_EQ(w.h.toasts(), std::vector<std::string>{c.toast});
    EXPECT_EQ(core::Settings::getNode("nodeCustomDns"), c.storedDns);
    EXPECT_EQ(core::Settings::getNode("nodeCustomMixedPort"), c.storedPort);
    EXPECT_EQ(w.h.calls(), c.calls);
    EXPECT_EQ(w.h.d().exists(Finder::key("advanced_network_sheet")), c.subtitle.empty());
    if (!c.subtitle.empty()) EXPECT_TRUE(w.h.d().exists(Finder::text(c.subtitle)));
  }
}

TEST(NodeSettings, CopiesAndLinksNameTheLivePort) {
  SettingsWorld w;
  w.start(State::connected, {{"nodeCustomMixedPort", 20000}});
  core::LogCapture log;
  w.h.d().tap(Finder::key("row_copy_http_proxies"));
  // A port saved on the same page: the next copy names it.
  w.h.d().tap(Finder::key("row_advanced_network"));
  w.h.d().type(Finder::key("port_field"), "24567");
  w.h.d().tap(Finder::key("network_save"));
  EXPECT_TRUE(w.h.d().exists(Finder::text("当前HTTP/SOCKS5代理端口: 24567")));
  w.h.d().tap(Finder::key("row_copy_http_proxies"));
  EXPECT_EQ(w.clipboard(), (std::vector<std::string>{
                               "export http_proxy=http://127.0.0.1:20000;export https_proxy=http://127.0.0.1:20000;",
                               "export http_proxy=http://127.0.0.1:24567;export https_proxy=http://127.0.0.1:24567;"}));
  EXPECT_EQ(w.h.toasts(), (std::vector<std::string>{"终端HTTP代理命令已复制", "已保存", "终端HTTP代理命令已复制"}));
  EXPECT_EQ(w.h.calls(), Calls{"restart"});

  w.h.d().tap(Finder::key("row_telegram"));
  EXPECT_EQ(w.h.openedLinks(), std::vector<std::string>{"tg://socks?server=127.0.0.1&port=24567"});
  // A refusal shows nothing; an error shows the manual hint for 4 s.
  w.h.runner().reply(runner::kUrlPlugin, "launch", false);
  w.h.d().tap(Finder::key("row_telegram"));
  EXPECT_EQ(w.h.toasts().size(), 3u);
  w.h.runner().fault(runner::kUrlPlugin, "launch", failure());
  w.h.d().tap(Finder::key("row_telegram"));
  EXPECT_EQ(w.h.toasts().back(), "无法打开Telegram，请手动添加socks5代理 127.0.0.1:24567");
  w.h.d().advance(std::chrono::milliseconds(3900));
  EXPECT_TRUE(w.h.d().exists(Finder::text(w.h.toasts().back())));
  w.h.d().advance(std::chrono::milliseconds(200));
  EXPECT_FALSE(w.h.d().exists(Finder::text(w.h.toasts().back())));
  EXPECT_TRUE(log.contains("_onSetProxyToTelegramAction, 内容: tg://socks?server=127.0.0.1&port=24567"));
}

TEST(NodeSettings, StartOnBootTellsTheRunnerAndOnlyLogsItsFailure) {
  SettingsWorld w;
  core::LogCapture log;
  w.start(State::disconnected);
  w.h.runner().reply(runner::kProxyServiceChannel, "setAutoStartOnBoot", nullptr);
  w.h.d().toggle(Finder::key("switch_open_on_start"));
  w.h.runner().fault(runner::kProxyServiceChannel, "setAutoStartOnBoot", failure());
  w.h.d().toggle(Finder::key("switch_open_on_start"));
  const auto calls = w.h.runner().callsOf("setAutoStartOnBoot");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].argument, (Json{{"enable", true}}));
  EXPECT_EQ(calls[1].argument, (Json{{"enable", false}}));
  EXPECT_TRUE(log.contains("_onSetOpenOnStartAction - setAutoStartOnBoot: true"));
  EXPECT_TRUE(log.contains("_onSetOpenOnStartAction - channel error: "));
  EXPECT_EQ(core::Settings::getSystem("systemOpenOnStart"), false);
  EXPECT_FALSE(w.h.d().find(Finder::key("switch_open_on_start")).prop("value", true));
  EXPECT_EQ(w.h.toasts(), std::vector<std::string>{});
}

TEST(NodeSettings, SubscriptionRowFollowsTheVisibilitySwitch) {
  SettingsWorld w;
  for (bool shown : {false, true}) {
    w.start(State::disconnected);
    w.h.setUiFlags(shown ? Json{{"node_settings_rss", true}} : Json::object());
    EXPECT_EQ(w.h.d().exists(Finder::text("第三方客户端订阅")), shown);
  }
  w.h.d().tap(Finder::key("row_subscribe"));
  EXPECT_TRUE(w.h.d().exists(Finder::text("客户端订阅")));
}

TEST(NodeSettings, ThemeChoiceSetsTheTitleBar) {
  struct Case {
    bool systemDark;
    const char* choice;
    bool titleBarDark;
  };
  const Case cases[] = {{true, "跟随系统", true}, {false, "跟随系统", false}, {true, "亮色模式", false}, {false, "暗色模式", true}};
  SettingsWorld w;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.choice) + (c.systemDark ? " on a dark system" : " on a light system"));
    w.start(State::disconnected);
    w.h.runner().reply(runner::kProxyServiceChannel, "setTitleBarDarkMode", nullptr);
    ui::Metrics m = w.h.d().runtime().metrics();
    m.dark = c.systemDark;
    w.h.d().runtime().setMetrics(m);
    w.h.d().pump();
    w.h.d().tap(Finder::key("theme_mode_box"));
    // The box names the current mode too: the menu's item is the last match.
    w.h.d().tap(Finder::text(c.choice, w.h.d().count(Finder::text(c.choice)) - 1));
    const auto calls = w.h.runner().callsOf("setTitleBarDarkMode");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].argument, (Json{{"isDark", c.titleBarDark}}));
  }
}

TEST(NodeSettings, TheLogRowReadsTheSettingAgainAfterTheLogPage) {
  SettingsWorld w;
  w.start(State::disconnected, {{"nodeLogEnabled", false}});
  EXPECT_TRUE(w.h.d().exists(Finder::text("日志展示已关闭")));
  w.h.d().nav().define("/node/log", [](const Json&) {
    return ui::BuilderPage::make([](const ui::BuilderContext& b) {
      return ui::textButton("开启日志", [b] {
        if (auto* rt = b.runtime()) rt->spawn(core::Settings::setNode("nodeLogEnabled", true));
        b.close();
      });
    });
  });
  w.h.d().tap(Finder::key("row_log"));
  w.h.d().tap(Finder::text("开启日志"));
  EXPECT_TRUE(w.h.d().exists(Finder::text("日志展示已开启，点击查看")));
}

}  // namespace
}  // namespace zvk::screens::settings
