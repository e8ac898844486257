// The "自定义配置" row and its sheet: the domestic DNS server and the local
// mixed port, checked while typing and again on saving; a port Windows
// reserves is refused, and a running core restarts to take both.
#include "screens/node/settings/advanced_network.h"

#include "core/settings/settings.h"
#include "core/util/text.h"
#include "proxy/proxy_service.h"
#include "proxy/session_ports.h"
#include "screens/node/settings/settings_tile.h"
#include "shell/tools.h"
#include "shell/widgets/static_widget.h"

namespace zvk::screens::settings {

using namespace ui;
using shell::Look;

bool isValidIpv4(const std::string& text) {
  int parts = 0;
  std::size_t start = 0;
  for (;;) {
    const auto dot = text.find('.', start);
    const std::string part = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string::npos) return false;
    if (part.size() > 1 && part[0] == '0') return false;
    if (std::stoi(part) > 255) return false;
    ++parts;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return parts == 4;
}

int portValue(const std::string& text) {
  const std::string t = core::text::trim(text);
  if (t.empty() || t.size() > 9 || t.find_first_not_of("0123456789") != std::string::npos) return 0;
  return std::stoi(t);
}

FieldCheck checkDns(const std::string& typed) {
  const std::string dns = core::text::trim(typed);
  const std::string help = "仅影响直连域名解析，代理流量不受影响，留空使用默认值";
  if (dns.empty()) return {FieldCheck::Tone::neutral, help};
  if (isValidIpv4(dns)) return {FieldCheck::Tone::valid, help};
  return {FieldCheck::Tone::invalid, std::string("请输入有效的 IPv4 地址，如 ") + proxy::ProxyService::kDefaultDomesticDns};
}

FieldCheck checkPort(const std::string& typed) {
  const std::string help = "本地 HTTP/SOCKS5 混合代理端口，留空使用默认值";
  if (core::text::trim(typed).empty()) return {FieldCheck::Tone::neutral, help};
  const int n = portValue(typed);
  if (n >= 1024 && n <= 65535) return {FieldCheck::Tone::valid, help};
  return {FieldCheck::Tone::invalid, "端口范围 1024 ~ 65535"};
}

namespace {

struct Stored {
  std::string dns;
  std::int64_t port = 0;
};

Stored readStored() {
  Stored s;
  const Json dns = nodeSetting("nodeCustomDns");
  if (dns.is_string()) s.dns = dns.get<std::string>();
  const Json port = nodeSetting("nodeCustomMixedPort");
  if (port.is_number_integer()) s.port = port.get<std::int64_t>();
  return s;
}

struct Fields {
  std::shared_ptr<TextController> dns = TextController::make();
  std::shared_ptr<TextController> port = TextController::make();
};

Task<void> onSave(BuilderContext sheet, std::shared_ptr<Fields> fields, SettingsCtx ctx) {
  const std::string dns = core::text::trim(fields->dns->text());
  const std::string portText = core::text::trim(fields->port->text());
  const int port = portText.empty() ? 0 : portValue(portText);
  if (!dns.empty() && !isValidIpv4(dns)) {
    shell::Tools::showToast("请输入有效的 IPv4 地址");
    co_return;
  }
  if (port != 0 && (port < 1024 || port > 65535)) {
    shell::Tools::showToast("端口范围 1024 ~ 65535");
    co_return;
  }
  if (port != 0 && co_await proxy::SessionPorts::isPortInWindowsExcludedRange(port)) {
    shell::Tools::showToast("端口 " + std::to_string(port) + " 被 Windows 系统保留（Hyper-V/WSL 等占用），请换一个");
    co_return;
  }
  if (core::Settings::initialized()) {
    co_await core::Settings::setNode("nodeCustomDns", dns);
    co_await core::Settings::setNode("nodeCustomMixedPort", port);
  }
  sheet.close();
  shell::Tools::showToast("已保存");
  if (ctx.mounted()) ctx.dispatch(SettingsAction::onUpdateUi());
  restartIfRunning(ctx.runtime());
}

Element field(const Look& look, const std::shared_ptr<TextController>& controller, const FieldCheck& check,
              TextFieldOptions options, std::function<void(const std::string&)> onChanged, const std::string& key) {
  const Color border = check.tone == FieldCheck::Tone::valid     ? look.successGreen
                       : check.tone == FieldCheck::Tone::invalid ? look.brandAccent
                                                                 : look.divider;
  options.frame = false;
  options.style = {.size = 14, .color = look.bodyLarge};
  return column({container({.padding = Insets::symmetric(10, 2), .border = Border{border, 1.2}, .radius = Corners::all(shell::corner::field)},
                           textField(controller, std::move(options), std::move(onChanged)).withKey(key)),
                 gap(4),
                 text(check.help, {.size = 11,
                                   .color = check.tone == FieldCheck::Tone::invalid ? look.brandAccent : look.bodySmall})
                     .withKey(key + "_help")},
                {.cross = Align::stretch});
}

void showSheet(const SettingsCtx& ctx) {
  auto* nav = ctx.navigator();
  if (!nav) return;
  const Stored stored = readStored();
  auto fields = std::make_shared<Fields>();
  fields->dns->setText(stored.dns);
  if (stored.port >= 1) fields->port->setText(std::to_string(stored.port));
  auto* rt = ctx.runtime();
  auto page = BuilderPage::make([ctx, rt, fields](const BuilderContext& b) {
    const Look& look = shell::UiTheme::of(rt);
    auto redraw = [b](const std::string&) { b.rebuild(); };
    return container(
        {.padding = Insets{20, 16, 20, 24}, .fill = look.dialogBackground},
        column({sheetHeader(look, "自定义配置", [b] { b.close(); }), gap(12),
                text("国内 DNS", {.size = 13, .weight = 600, .color = look.bodyLarge}), gap(6),
                field(look, fields->dns, checkDns(fields->dns->text()),
                      {.hint = std::string("默认 ") + proxy::ProxyService::kDefaultDomesticDns}, redraw, "dns_field"),
                gap(14), text("代理端口", {.size = 13, .weight = 600, .color = look.bodyLarge}), gap(6),
                field(look, fields->port, checkPort(fields->port->text()),
                      {.hint = "默认 10793", .digitsOnly = true, .maxLength = 5}, redraw, "port_field"),
                gap(20),
                shell::StaticWidget::gradientCupertinoButton(
                    "保存", {.btnFontSize = 15,
                             .height = 44,
                             .onPressed = [b, fields, ctx] { ctx.spawn(onSave(b, fields, ctx), "settings.saveNetwork"); }})
                    .withKey("network_save")},
               {.cross = Align::stretch}))
        .withKey("advanced_network_sheet");
  });
  // The controllers live with the sheet's builder, so they go when it closes, however it closes.
  nav->showBottomSheet(std::move(page));
}

}  // namespace

std::string advancedNetworkSubtitle(const std::string& dns, std::int64_t port) {
  if (dns.empty() && port <= 0) return "自定义 DNS 和代理端口";
  std::string out;
  if (!dns.empty()) out = "DNS: " + dns;
  if (port > 0) out += (out.empty() ? "" : "  ") + std::string("端口: ") + std::to_string(port);
  return out;
}

Element advancedNetworkRow(const SettingsState& s, const SettingsCtx& ctx) {
  const Look& look = shell::UiTheme::of(ctx.runtime());
  return SettingsItemTile{.title = "自定义配置",
                          .subtitle = advancedNetworkSubtitle(s.customDns, s.customMixedPort),
                          .trailing = accentLabel(look, "编辑"),
                          .onTap = [ctx] { showSheet(ctx); },
                          .key = "row_advanced_network"}
      .build(look);
}

}  // namespace zvk::screens::settings
