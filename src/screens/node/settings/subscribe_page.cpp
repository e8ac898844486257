/*
 * Builds the page that offers the user's subscription link to other proxy clients, grouped by
 * platform. When the page is created, the link and invite code are read from the stored user data
 * and expanded into one JSON list of groups and clients, which becomes the page state. The view
 * turns each entry into a row, and the row's buttons send that entry back as an action, so copying
 * and importing work from the same data that is displayed. Empty strings in an entry decide which
 * buttons and taps a row gets.
 */
#include "screens/node/settings/subscribe_page.h"

#include <cstdio>

#include "appdata/app_data.h"
#include "core/crypto/base64.h"
#include "core/log/logger.h"
#include "core/util/tools.h"
#include "screens/node/settings/settings_tile.h"
#include "shell/app_links.h"
#include "shell/clipboard_helper.h"
#include "shell/routes/navigation.h"
#include "shell/theme.h"
#include "shell/tools.h"
#include "shell/widgets/dialogs.h"
#include "shell/widgets/screen_pieces.h"
#include "shell/widgets/static_widget.h"

namespace zvk::screens::settings {

using namespace ui;
using shell::Look;
namespace A = SubscribeAction;
using Ctx = Context<SubscribeState>;

namespace {

core::Logger& effectLog() { return core::Logger::get("/node/settings/subscribe/effect"); }
core::Logger& viewLog() { return core::Logger::get("/node/settings/subscribe/view"); }

// Tests ASCII ranges directly, so the result doesn't depend on the locale and bytes of multi-byte
// characters count as not alphanumeric.
bool isAlnum(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Percent-encodes byte by byte; letters, digits and the characters in keep pass through. Non-ASCII
// text is encoded as its UTF-8 bytes, so 泽 becomes %E6%B3%BD.
std::string encodeExcept(const std::string& text, std::string_view keep, bool spaceAsPlus) {
  std::string out;
  // The byte must be unsigned: a negative char would be widened to a value like FFFFFFE6 and no
  // longer fit the two hex digits.
  for (unsigned char c : text) {
    if (isAlnum(c) || keep.find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else if (spaceAsPlus && c == ' ') {
      out += '+';
    } else {
      // Room for the percent sign, two digits and the terminating zero.
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

std::string docUrl(const std::string& key) {
  return shell::Tools::resolvePageLinkUrl(core::Tools::getStringValue(appdata::AppData::pageLinkData, {"docs", key}));
}

// An empty install means the client has no import link, and the row then leaves out that button.
// The docUrl field is added only when a value is passed; that value may itself be empty, which
// readers treat like a missing field.
Json entry(const char* key, const char* name, const char* describe, std::string url, std::string install,
           std::optional<std::string> doc = std::nullopt) {
  Json e{{"key", key}, {"name", name}, {"describe", describe}, {"url", std::move(url)}, {"install", std::move(install)}};
  if (doc) e["docUrl"] = *doc;
  return e;
}

}  // namespace

// The two encoders differ in the space and in a few marks: "a b!" gives "a%20b!" here and "a+b%21"
// in the form variant. The first is used for links nested in another address, the second for
// display names in a query.
std::string uriComponent(const std::string& text) { return encodeExcept(text, "-_.!~*'()", false); }
std::string formComponent(const std::string& text) { return encodeExcept(text, "-._~", true); }

Json buildSubscribeList(const std::string& L, const std::string& I) {
  const std::string R = "泽卡罗-" + I;
  // Encodes the raw bytes of the link, without a suffix, for the one install address that carries
  // it in base64.
  const std::string B = core::crypto::base64Encode(core::crypto::ByteView(
      reinterpret_cast<const std::uint8_t*>(L.data()), L.size()));
  // Applied to the link together with its suffix, so "/ch" ends up as "%2Fch". Left unencoded, a &
  // or # in the link would cut the outer address short.
  const auto C = uriComponent;
  const auto F = formComponent;
  const std::string name = "&name=" + F(R);
  // The name parameter here is the group's title and hides the query fragment of the same name
  // declared above.
  auto group = [](const char* type, const char* name, Json list) {
    return Json{{"clientType", type}, {"name", name}, {"softwareList", std::move(list)}};
  };
  return Json::array({
      group("ios", "iOS",
            Json::array({entry("shadowrocket", "Shadowrocket", "🚀 iOS代理工具客户端，俗称小火箭。", L,
                   "shadowrocket://add/sub://" + B + "?remarks=" + F(R), docUrl("ios_shadowrocket")),
             entry("quanx", "Quantumult X", "\u2B55\uFE0F 一款强大的自定义代理网络工具。", L + "/qx", ""),
             entry("stash", "Stash", "易用且强劲的规则代理工具，兼容Clash。", L + "/ch",
                   "clash://install-config?url=" + C(L + "/ch")),
             entry("loon", "Loon", "🎈 一款强大的网络调试工具。", L + "/lon", "")})),
      group("android", "安卓",
            Json::array({entry("clashr", "Clash for Android", "🐱 基于规则集的跨平台隧道代理核心。", L + "/chr",
                   "clash://install-config?url=" + C(L + "/chr") + name, docUrl("android_clash")),
             entry("surfboard", "Surfboard", "\U0001F3C4\U0001F3FF 安卓代理工具，兼容对标Surge配置。", L + "/sfd",
                   "surfboard:///install-config?url=" + C(L + "/sfd") + name),
             entry("sagernet", "SagerNet", "适用于Android的通用代理工具链。", L + "/vrn",
                   "sn://subscription?url=" + C(L + "/vrn") + name),
             entry("anxray", "AnXray", "Xray团队基于SagerNet二次开发。", L + "/vrn",
                   "sn://subscription?url=" + C(L + "/vrn") + name),
             entry("v2rayng", "v2rayNG", "安卓代理工具，支持Xray/v2fly核心。", L + "/vrn",
                   "v2rayng://install-config?url=" + C(L + "/vrn") + name)})),
      group("windows", "Windows",
            Json::array({entry("clash", "Clash For Windows", "🐱 基于规则集的跨平台隧道代理核心。", L + "/ch",
                   "clash://install-config?url=" + C(L + "/ch"), docUrl("windows_clash")),
             entry("v2rayn", "v2rayN", "一款运行在Windows平台的V2Ray客户端。", L + "/vrn", "")})),
      group("mac", "macOS",
            Json::array({entry("clash", "Clash", "🐱 基于规则集的跨平台隧道代理核心。", L + "/ch",
                   "clash://install-config?url=" + C(L + "/ch"), docUrl("mac_clash")),
             entry("surge4", "Surge 4", "一款面向专业开发者的的网络代理工具。", L + "/sg4", "")})),
      group("linux", "Linux",
            Json::array({entry("trojanqt", "Trojan-QT", "一款跨平台的trojan协议图形化客户端。", L, "", docUrl("linux_trojanqt"))})),
  });
}

namespace {

// Gives an empty string for a field that is absent or not a string, so callers need just one check
// and reading never throws.
std::string field(const Json& e, const char* key) {
  auto it = e.find(key);
  return it != e.end() && it->is_string() ? it->get<std::string>() : "";
}

// Takes the entry by value because the coroutine must own it across the wait. The log line holds
// the action's name alone, while the toast does show the user the full link.
Task<void> copyLink(Json e) {
  // The link carries the user's token: never logged.
  effectLog().log("_onTapCopyLinkAction");
  const std::string url = field(e, "url");
  co_await shell::ClipboardHelper::copy(url, {.successTip = "已复制: " + url, .privateTip = true});
}

Task<void> oneKeyImport(Json e) {
  effectLog().log("_onTapOneKeyImportAction");
  const std::string link = field(e, "install");
  // A negative answer isn't final: the hint is shown and the link is opened all the same. The
  // second message appears only if opening reports a failure, so one tap can produce both.
  if (!co_await shell::AppLinks::canOpen(link)) shell::Tools::showToast("打开中(如长时间无变化，请手动添加)..");
  if (co_await shell::AppLinks::open(link) == shell::AppLinkOpen::failed) {
    shell::Tools::showToast("无法打开 " + field(e, "name") + "，请手动添加");
  }
}

// Shows the entry's link as a QR code. The button's callback holds its own copy of the entry,
// since it runs after this function has returned, and it copies through the same action as the
// row's copy button.
void showQrCodeDialog(const Ctx& ctx, const Json& e) {
  const std::string url = field(e, "url");
  auto* rt = ctx.runtime();
  // Without a link there is nothing to encode, and without a runtime there is no place to show a
  // dialog, so the tap is ignored.
  if (url.empty() || !rt) return;
  const Look& look = shell::UiTheme::of(rt);
  const std::string name = field(e, "name").empty() ? "订阅二维码" : field(e, "name");
  // The one button closes the dialog, then copies.
  auto dialog = std::make_shared<shell::NoticeDialog>(
      *rt, shell::NoticeDialogOptions{
               .body = column({text(name, {.size = 16, .weight = 600, .color = look.bodyLarge, .maxLines = 1,
                                           .ellipsis = true, .align = "center"}),
                               gap(12),
                               container({.padding = Insets::all(10), .fill = look.onAccent, .radius = Corners::all(8)},
                                         qrCode(url, 180))
                                   .withKey("subscribe_qr"),
                               gap(10), text("使用对应客户端扫码导入订阅", {.size = 13, .color = look.bodySmall})},
                              {.cross = Align::center}),
               .btnOk = shell::StaticWidget::gradientCupertinoButton(
                   "复制链接", {.btnFontSize = 15,
                                .height = 44,
                                .onPressed =
                                    [rt, ctx, e] {
                                      rt->navigator().pop();
                                      ctx.dispatch(SubscribeAction::tapCopyLink(e));
                                    }}),
               .customHeader = shell::StaticDialog::diyHead("qr_code"),
               .dialogBackgroundColor = shell::StaticDialog::dialogBackgroundColor(rt),
           });
  dialog->show();
}

// Builds one client row. The button keys are made from the client's key alone, so "copy_clash"
// exists once in the Windows group and again in the macOS one.
Element itemRow(const Ctx& ctx, const Look& look, const Json& e) {
  const std::string doc = field(e, "docUrl");
  const std::string key = field(e, "key");
  Elements title{text(field(e, "name"), {.size = 13, .weight = 600, .color = look.bodyLarge})};
  // The tag and the row's tap handler below depend on the same condition, so a row that advertises
  // a tutorial also opens it.
  if (!doc.empty()) title.push_back(shell::StaticWidget::autoColorTextTag("点击查看教程"));
  Elements parts{expanded(column({row(std::move(title), {.shrinkWrap = true}), gap(2),
                                  text(field(e, "describe"), {.size = 11, .color = look.bodySmall, .maxLines = 1,
                                                              .ellipsis = true})},
                                 {.main = Align::center, .cross = Align::start}))};
  // Clients without an import link keep the copy and QR buttons.
  if (!field(e, "install").empty()) {
    parts.push_back(textButton("一键导入", [ctx, e] { ctx.dispatch(SubscribeAction::tapOneKeyImport(e)); },
                               {.size = 11, .color = look.successGreen})
                        .withKey("import_" + key));
  }
  parts.push_back(iconButton("copy", [ctx, e] { ctx.dispatch(SubscribeAction::tapCopyLink(e)); }, 18,
                             look.bodySmall)
                      .onLongPress([] { shell::Tools::showToast("复制订阅链接"); })
                      .withKey("copy_" + key));
  parts.push_back(iconButton("qr_code", [ctx, e] { showQrCodeDialog(ctx, e); }, 18, look.bodySmall)
                      .onLongPress([] { shell::Tools::showToast("查看订阅二维码"); })
                      .withKey("qr_" + key));
  Element r = container({.height = 48, .padding = Insets{15, 0, 8, 0}, .fill = look.card},
                        expanded(row(std::move(parts), {.gap = 4})));
  if (!doc.empty()) {
    r.onTap([ctx, doc] {
      // The address is passed as a parameter so that it lives in the coroutine's frame; a capture
      // would be destroyed with the temporary lambda while the browser call is still pending.
      ctx.spawn([](std::string doc) -> Task<void> {
        if (!co_await shell::Tools::safeOpenUrl(doc)) shell::Tools::showToast("无法打开链接，请检查系统默认浏览器设置");
      }(doc), "subscribe.tutorial");
    });
  }
  return r;
}

// Builds a platform's heading and its card of rows. A group without a software list gives a
// heading over an empty card.
Element groupWidget(const Ctx& ctx, const Look& look, const Json& g) {
  Elements rows;
  const std::string type = field(g, "clientType");
  for (const auto& e : g.value("softwareList", Json::array())) {
    // A divider goes in front of each row except the first, so none is left at the top or bottom
    // of the card.
    if (!rows.empty()) rows.push_back(container({.height = 1, .fill = look.divider}));
    // Platform and client together make the row key, such as windows_clash and mac_clash, which
    // keeps apart clients that share a key.
    rows.push_back(itemRow(ctx, look, e).withKey(type + "_" + field(e, "key")));
  }
  return column({padding({20, 16, 16, 8}, text(field(g, "name"), {.size = 16, .weight = 600, .color = look.bodyLarge})),
                 container({.margin = Insets{16, 0, 16, 0}, .radius = Corners::all(12), .clip = true},
                           column(std::move(rows), {.cross = Align::stretch}))},
                {.cross = Align::stretch});
}

}  // namespace

// The definition is created on the first call and shared by later ones, so it must hold nothing
// that belongs to a single opening of the page; that goes into the state.
std::shared_ptr<const PageDef<SubscribeState>> SubscribePage::def() {
  static const auto d = [] {
    auto def = std::make_shared<PageDef<SubscribeState>>();
    // Runs when a page is created and ignores its parameters. The list is built from the user data
    // of that moment, so a link that changes later shows up when the page is opened again. It sits
    // behind a shared pointer to const, so copies of the state share one list.
    def->initState = [](const Json&) {
      const Json& local = appdata::AppData::localData;
      return SubscribeState{std::make_shared<const Json>(buildSubscribeList(
          core::Tools::getStringValue(local, {"user", "subscribe_link"}),
          core::Tools::getStringValue(local, {"user", "invite_code"})))};
    };
    // Connects the two actions sent by the rows to their coroutines. The entry is moved along, so
    // each step owns what it works on.
    def->effect.on(A::tapCopyLink, [](Json e, Ctx) -> Task<void> { co_await copyLink(std::move(e)); })
        .on(A::tapOneKeyImport, [](Json e, Ctx) -> Task<void> { co_await oneKeyImport(std::move(e)); });
    def->view = [](const SubscribeState& s, const Ctx& ctx, ViewService<SubscribeState>&) {
      viewLog().log("重构: 第三方客户端订阅");
      const Look& look = shell::UiTheme::of(ctx.runtime());
      Elements groups;
      // The pointer is followed without a check, which relies on initState having set it.
      for (const auto& g : *s.subscribeList) groups.push_back(groupWidget(ctx, look, g));
      groups.push_back(gap(32));
      auto bar = shell::appBar(look, {.title = "客户端订阅", .onBack = [ctx] { shell::RouteNavigator::back(ctx.navigator()); }});
      return shell::pageScaffold(look, std::move(bar), list(std::move(groups), {.scrollbar = true}).withKey("subscribe_list"),
                                 "subscribe_page");
    };
    return def;
  }();
  return d;
}

// Pairs the shared definition with the parameters of this opening and returns the finished page.
PagePtr SubscribePage::make(const Json& params) { return pageFactory<SubscribeState>(def())(params); }

}  // namespace zvk::screens::settings
