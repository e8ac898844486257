#include "screens/user/user_home_page.h"

#include <chrono>
#include <map>

#include "api/identity/build_identity.h"
#include "core/async/clock.h"
#include "core/log/logger.h"
#include "core/util/json_fields.h"
#include "screens/user/asset_names.h"
#include "screens/user/unread_message_component.h"
#include "screens/user/user_info_component.h"
#include "shell/clipboard_helper.h"
#include "shell/global.h"
#include "shell/home/scaffold_actions.h"
#include "shell/routes/navigation.h"
#include "shell/shell_services.h"
#include "shell/theme.h"
#include "shell/tools.h"
#include "shell/widgets/dialogs.h"
#include "shell/widgets/home_empty_notice.h"
#include "shell/widgets/screen_pieces.h"
#include "shell/widgets/static_widget.h"
#include "ui/element/widgets.h"

namespace zvk::screens {

using namespace ui;
using namespace std::chrono_literals;
using shell::Look;
using Ctx = Context<UserHomeState>;
namespace A = UserAction;

namespace {

core::Logger& log() { return core::Logger::get("/user/home/effect"); }

bool offersUpdate(const Json& version) {
  return core::field::isTrue(version, "need_update") && core::field::text(version, "jump_target").starts_with("http");
}

UserMenuRow linkRow(const Json& record) {
  return {.icon = core::field::text(record, "icon_url"), .title = core::field::text(record, "title"), .hint = core::field::text(record, "hint_text"),
          .value = "autoHandMenuTap", .record = record};
}

UserMenuRow fixedRow(std::string icon, std::string title, std::string value, std::string route, bool refresh = true,
                     std::string hint = {}) {
  return {.icon = std::move(icon), .title = std::move(title), .hint = std::move(hint), .value = std::move(value),
          .route = std::move(route), .refreshCard = refresh};
}

void addLinks(std::vector<UserMenuRow>& rows, const Json& list) {
  if (!list.is_array()) return;
  for (const auto& record : list) {
    if (record.is_object()) rows.push_back(linkRow(record));
  }
}

Json userMapOf(const Json& user) { return user.is_object() ? user : Json::object(); }

}  // namespace

std::string aboutHint(const std::string& shortAddress) {
  std::string hint;
  if (const auto& identity = api::BuildIdentity::current(); identity && identity->commit && !identity->commit->empty()) {
    hint = *identity->commit + "\n";
  }
  return hint + "永久网址: " + (shortAddress.empty() ? std::string(kBuiltInShortAddress) : shortAddress);
}

std::vector<UserMenuGroup> userMenu(const UserHomeState& s) {
  const Json user = userMapOf(s.user);
  const bool signedIn = !core::field::text(user, "email").empty();
  const Json& flags = *s.uiFlags;
  const Json& links = *s.links;
  const Json& menu = core::field::member(links, "me_menu");
  auto flag = [&](const char* name) { return core::field::isTrue(flags, name); };
  std::vector<UserMenuGroup> groups;

  if (signedIn) {
    UserMenuGroup above{"menu_links_above", {}};
    addLinks(above.rows, core::field::member(menu, "prefix_list"));
    if (!above.rows.empty()) groups.push_back(std::move(above));
  }

  UserMenuGroup account{"menu_account", {}};
  const Json& agent = core::field::member(menu, "agent_data");
  if (signedIn && !core::field::text(agent, "jump_target").empty()) account.rows.push_back(linkRow(agent));
  if (flag("mine_invite_friend")) account.rows.push_back(fixedRow("invite_icon", "好友邀请", "jumpToInvite", "/user/invite"));
  if (signedIn && flag("mine_vip_time_bill")) account.rows.push_back(fixedRow("cup_icon", "权益记录", "jumpToBill", "/user/bill"));
  if (flag("mine_entry_faq")) account.rows.push_back(fixedRow("faq_icon", "常见问题", "jumpToFaq", "/misc/faq", false));
  if (signedIn && flag("mine_entry_feedback")) {
    account.rows.push_back(fixedRow("feedback_icon", "问题反馈", "jumpToFeedback", "/user/feedback"));
  }
  groups.push_back(std::move(account));

  UserMenuGroup settings{"menu_settings", {}};
  const Json& appleId = core::field::member(menu, "vip_apple_id");
  if (!core::field::text(appleId, "jump_target").empty()) settings.rows.push_back(linkRow(appleId));
  if (signedIn && flag("mine_entry_account_bind")) {
    settings.rows.push_back(fixedRow("bind_account", "账号绑定", "jumpToBindAccount", "/user/account/bind", true, "当前为临时账号"));
  }
  if (signedIn && flag("mine_change_password")) {
    settings.rows.push_back(fixedRow("change_pwd_icon", "密码修改", "jumpToChangePassword", "/user/account/change-password"));
  }
  if (signedIn && flag("mine_account_change")) {
    settings.rows.push_back(fixedRow("peoples", "账号切换", "jumpToSwitchAccount", "/user/account/switch"));
  }
  if (signedIn && flag("mine_device_management")) {
    settings.rows.push_back(fixedRow("launcher", "设备管理", "jumpToDeviceManagement", "/user/device-management", true,
                                     core::field::text(user, "hint_text_device")));
  }
  groups.push_back(std::move(settings));

  if (!core::field::text(links, "downloads").empty()) {
    UserMenuGroup about{"menu_about", {}};
    if (!core::field::text(links, "about").empty() && flag("mine_entry_about")) {
      about.rows.push_back(fixedRow("star_icon", "关于我们", "jumpToAbout", {}, false, aboutHint(core::field::text(links, "short"))));
    }
    if (flag("mine_update_version")) {
      const Json& version = *s.version;
      UserMenuRow r = fixedRow("update_icon", "版本更新", "jumpToUpdate", {}, false, core::field::text(version, "version_hint_text"));
      r.updateDot = offersUpdate(version);
      r.arrow = r.updateDot;
      about.rows.push_back(std::move(r));
    }
    if (flag("mine_other_download")) {
      about.rows.push_back(fixedRow("downloads_icon", "下载移动端", "jumpToDownloadOtherPlatform", {}, false));
    }
    groups.push_back(std::move(about));
  }

  UserMenuGroup below{"menu_links_below", {}};
  addLinks(below.rows, core::field::member(menu, "suffix_list"));
  if (!below.rows.empty()) groups.push_back(std::move(below));
  return groups;
}

namespace {

void tapRow(const UserMenuRow& r, const Ctx& ctx) {
  if (r.value == "autoHandMenuTap") {
    ctx.dispatch(A::autoHandMenuTap(r.record));
  } else if (r.value == "jumpToAbout") {
    ctx.spawn(shell::RouteNavigator::openWebview(ctx.navigator(),
                                                 shell::Tools::resolvePageLinkUrl(core::field::text(shell::Global::pageLinkData, "about"))),
              "userHome.about");
  } else if (r.value == "jumpToUpdate") {
    ctx.dispatch(A::tapUpdateVersionMenu());
  } else if (r.value == "jumpToDownloadOtherPlatform") {
    ctx.dispatch(A::tapDownloadOtherPlatform());
  } else if (!r.route.empty()) {
    ctx.dispatch(A::open(Json{{"path", r.route}, {"refreshCard", r.refreshCard}}));
  }
}

// The invitation row's gift.
Element giftIcon(const Look& look) {
  return image(ImageSource::asset("assets/images/menuicon/gift_icon.png"),
               {.width = 18, .height = 18, .placeholder = icon("gift", 16, look.accentText)});
}

// What a row draws while its menu picture is not among the application's.
std::string fallbackIcon(const std::string& name) {
  static const std::map<std::string, std::string> icons = {
      {"invite_icon", "gift"},    {"cup_icon", "receipt"},    {"faq_icon", "help"},       {"feedback_icon", "edit"},
      {"bind_account", "link"},   {"change_pwd_icon", "key"}, {"peoples", "swap"},        {"launcher", "smartphone"},
      {"star_icon", "star"},      {"update_icon", "cloud_download"}, {"downloads_icon", "download"}};
  const auto it = icons.find(name);
  return it == icons.end() ? std::string("globe") : it->second;
}

Element menuRow(const UserMenuRow& r, const std::string& inviteHint, const Look& look, const Ctx& ctx) {
  Elements parts{gap(14)};
  const auto iconPath = assetPath("assets/images/menuicon/", r.icon);
  if (iconPath) {
    parts.push_back(image(ImageSource::asset(*iconPath),
                          {.width = 22, .height = 22, .placeholder = icon(fallbackIcon(r.icon), 20, look.brandAccent)})
                        .withKey("menu_icon_" + r.icon));
    parts.push_back(gap(10));
  }
  parts.push_back(expanded(text(r.title, {.size = 15, .color = look.bodyLarge, .maxLines = 1, .ellipsis = true})));
  if (!r.hint.empty()) {
    const std::string hint = r.value == "jumpToUpdate" ? r.hint : r.hint + "\u3000";
    parts.push_back(text(hint, {.size = 12, .color = look.mutedGrey, .maxLines = 2, .align = "right"}));
  }
  if (r.value == "jumpToInvite") {
    parts.push_back(giftIcon(look));
    parts.push_back(text(inviteHint.empty() ? std::string("邀请有礼") : inviteHint, {.size = 12, .color = look.accentText}));
  }
  if (r.updateDot) {
    parts.push_back(container({.width = 8, .height = 8, .fill = look.alertRed, .circle = true}).withKey("menu_update_dot"));
  }
  if (r.arrow) parts.push_back(image(ImageSource::asset("assets/images/menuicon/more_icon.png"),
                                     {.width = 16, .height = 16, .placeholder = icon("forward", 16, look.trailingIcon)}));
  parts.push_back(gap(12));
  return container({.height = 48, .fill = look.card, .align = Align::center}, row(std::move(parts)))
      .onTap([r, ctx] { tapRow(r, ctx); })
      .withKey("menu_" + (r.value == "autoHandMenuTap" ? "link_" + r.title : r.value));
}

Element menuGroupCard(const UserMenuGroup& g, const std::string& inviteHint, const Look& look, const Ctx& ctx) {
  Elements rows;
  for (const auto& r : g.rows) {
    if (!rows.empty()) rows.push_back(divider(look.divider, 0.5));
    rows.push_back(menuRow(r, inviteHint, look, ctx));
  }
  return container({.margin = Insets::symmetric(16, 0), .radius = Corners::all(12), .clip = true},
                   column(std::move(rows), {.cross = Align::stretch, .shrinkWrap = true}))
      .withKey(g.key);
}

Element view(const UserHomeState& s, const Ctx& ctx, ViewService<UserHomeState>& views) {
  core::Logger::get("/user/home/view").log("重构: 我的");
  const Look& look = shell::UiTheme::of(ctx.runtime());
  shell::AppBarOptions barOptions{.title = "我的"};
  if (core::field::isTrue(*s.uiFlags, "mine_entry_message")) barOptions.trailing = views.buildComponent("unreadMessageComponent");
  auto bar = shell::appBar(look, std::move(barOptions));
  Elements items;
  if (!core::field::text(s.user, "email").empty()) {
    items.push_back(views.buildComponent("userInfoComponent"));
  } else {
    auto relogin = [ctx] {
      ctx.spawn([](Ctx c) -> Task<void> {
        co_await shell::RouteNavigator::jump(c.navigator(), "/user/account/switch").wait();
        if (c.mounted()) c.dispatch(shell::UserAction::updateMainUI());
      }(ctx), "userHome.relogin");
    };
    items.push_back(sizedBox(std::nullopt, 320, shell::HomeEmptyNotice::page(ctx.runtime(), api::HomeSection::account, relogin)));
  }
  const std::string inviteHint = core::field::text(*s.imageTexts, "invite_hint_text");
  for (const auto& g : userMenu(s)) {
    if (g.rows.empty()) continue;
    items.push_back(menuGroupCard(g, inviteHint, look, ctx));
    items.push_back(gap(10));
  }
  items.push_back(gap(50));
  RefreshHeader header{.pull = "下拉刷新", .release = "释放更新", .refreshing = "更新中…", .completed = "完成更新",
                       .subtitle = "上次更新: " + shell::Tools::formatServerTimeDisplay(
                                                       core::field::text(*s.imageTexts, "server_time"), "加载中")};
  auto body = pullToRefresh(s.refreshController, [ctx] { ctx.dispatch(A::pullToRefresh()); },
                            list(std::move(items), {.scrollbar = true}).withKey("user_home_list"), header);
  return shell::pageScaffold(look, std::move(bar), std::move(body), "user_home");
}

Task<void> refreshNow() {
  if (!co_await shell::ShellServices::fetch(true, true)) {
    log().log("下拉刷新主请求失败，触发竞速探测...");
    co_await shell::ShellServices::race();
  }
}

void showVersionDialog(const Ctx& ctx, const Json& version) {
  auto* runtime = ctx.runtime();
  auto* nav = ctx.navigator();
  const std::string target = core::field::text(version, "jump_target");
  shell::NoticeDialogOptions o;
  o.customHeader = shell::StaticDialog::diyHead("upload");
  o.body = shell::StaticDialog::titleAndBody(
      "版本更新", "最新版本v" + core::field::text(version, "version_name") + "，更新内容: \n" + core::field::text(version, "update_text"), 14, runtime);
  o.btnOk = shell::StaticDialog::yesNoButton(
      "前往下载", nav,
      [nav, runtime, target] {
        shell::RouteNavigator::back(nav);
        shell::Tools::showToast("正在跳转..");
        runtime->spawn([](std::string url) -> Task<void> { co_await shell::Tools::safeOpenUrl(std::move(url)); }(target),
                       "userHome.download");
      },
      {.textNo = std::string("下次再说")}, runtime);
  shell::NoticeDialog(*runtime, std::move(o)).show();
}

void showDownloadDialog(const Ctx& ctx) {
  auto* runtime = ctx.runtime();
  const Look& look = shell::UiTheme::of(runtime);
  const std::string link = shell::Tools::resolvePageLinkUrl(core::field::text(shell::Global::pageLinkData, "downloads"));
  shell::NoticeDialogOptions o;
  o.customHeader = shell::StaticDialog::diyHead("download");
  o.body = column({text("下载手机App", {.size = 20, .weight = 600, .color = look.dialogTitle, .maxLines = 1, .minSize = 12,
                                        .align = "center"}),
                   gap(12),
                   container({.padding = Insets::all(8), .fill = kWhite, .radius = Corners::all(8)},
                             stack({qrCode(link, 160),
                                    positioned({.left = 64, .top = 64},
                                               image(ImageSource::asset("assets/images/default_head.png"),
                                                     {.width = 32, .height = 32,
                                                      .placeholder = icon("me", 24, look.brandAccent)}))}))
                       .withKey("download_qr"),
                   gap(12), text("手机系统浏览器扫一扫，前往下载", {.size = 13, .color = look.mutedGrey, .align = "center"})},
                  {.cross = Align::center, .shrinkWrap = true});
  o.btnOkText = "我知道了";
  shell::NoticeDialog(*runtime, std::move(o)).show();
}

Task<void> handleMenuTap(Json record, Ctx ctx) {
  log().log("_onAutoHandMenuTapAction");
  const Json& target = core::field::member(record, "jump_target");
  const std::string type = core::field::text(record, "jump_type");
  if (type == "IN_APP_WEB_URL") {
    if (target.is_string()) co_await shell::RouteNavigator::openWebview(ctx.navigator(), target.get<std::string>());
  } else if (type == "OUT_APP_WEB_URL") {
    if (target.is_string()) co_await shell::Tools::safeOpenUrl(target.get<std::string>());
  } else if (type == "COPY_TEXT") {
    const std::string text = target.is_string() ? target.get<std::string>() : std::string();
    shell::CopyOptions options{.successTip = "已复制: " + text};
    co_await shell::ClipboardHelper::copy(text, std::move(options));
  } else {
    log().log("不支持的跳转类型: " + type);
  }
}

}  // namespace

std::optional<UserHomeState> UserHomePage::reduceData(const UserHomeState& state, const shell::AppDataSnapshot& data) {
  const Json& user = data.user;
  if (state.user == user && state.uiFlags == data.uiFlags && state.links == data.links &&
      state.imageTexts == data.imageTexts && state.version == data.publishedVersion &&
      state.unreadCount == data.unreadCount) {
    return std::nullopt;
  }
  UserHomeState next = state;
  next.user = user;
  next.uiFlags = data.uiFlags;
  next.links = data.links;
  next.imageTexts = data.imageTexts;
  next.version = data.publishedVersion;
  next.unreadCount = data.unreadCount;
  return next;
}

std::shared_ptr<const PageDef<UserHomeState>> UserHomePage::def() {
  static const auto d = [] {
    auto def = std::make_shared<PageDef<UserHomeState>>();
    def->initState = [](const Json&) {
      UserHomeState s;
      if (auto fed = reduceData(s, shell::AppDataStore::shared()->state())) s = std::move(*fed);
      if (!s.user.is_object()) s.user = Json::object();
      s.showRawPassword = UserInfoState::storedShowRawPassword();
      return s;
    };
    def->connect(shell::AppDataStore::shared(), &UserHomePage::reduceData);
    // Repaints the empty notice as the load status changes.
    def->hold([](const Ctx& ctx) { return std::make_shared<shell::HomeEmptyNotice::Watch>(ctx.runtime()); });
    def->slot<UnreadMessageState>(
        "unreadMessageComponent",
        {[](const UserHomeState& s) { return UnreadMessageState{s.unreadCount}; }, {}},
        unreadMessageComponent());
    def->slot<UserInfoState>(
        "userInfoComponent",
        {[](const UserHomeState& s) {
           return UserInfoState{.showRawPassword = s.showRawPassword,
                                .user = s.user,
                                .productEntry = core::field::isTrue(*s.uiFlags, "global_entry_product"),
                                .shortAddress = core::field::text(*s.links, "short")};
         },
         [](UserHomeState& s, const UserInfoState& card) {
           s.user = card.user;
           s.showRawPassword = card.showRawPassword;
         }},
        userInfoComponent());
    def->effect
        // Broadcast (to effects only) or dispatched: the cards re-read the user and so does the page.
        .consume(shell::UserAction::updateMainUI,
                 [](const Ctx& ctx) {
                   ctx.broadcast(UserInfoAction::updateUserInfo());
                   ctx.dispatch(A::reread());
                 })
        .consume(A::reread, [](const Ctx&) { shell::AppDataStore::shared()->refresh(); })
        .consume(shell::UserAction::updateUserData,
                 [](const Ctx& ctx) { ctx.dispatch(shell::UserAction::updateMainUI()); })
        .consume(A::pullToRefresh,
                 [](const Ctx& ctx) {
                   log().log("_onPullToRefreshAction");
                   ctx.spawn(refreshNow(), "userHome.refresh");
                   auto* runtime = ctx.runtime();
                   ctx.spawn([](Runtime* rt) -> Task<void> {
                     co_await core::Clock::current().sleep(1300ms);
                     shell::ShellServices::startRefreshApiUrls(rt);
                   }(runtime), "userHome.apiUrls");
                   shell::AppDataStore::shared()->refresh();
                   ctx.state().refreshController->refreshCompleted();
                 })
        .on(A::autoHandMenuTap, [](Json record, Ctx ctx) -> Task<void> { co_await handleMenuTap(std::move(record), ctx); })
        .consume(A::tapUpdateVersionMenu,
                 [](const Ctx& ctx) {
                   const Json version = *ctx.state().version;
                   log().log("_onTapUpdateVersionMenuAction, app_version_data: " + (version.is_null() ? "null" : version.dump()));
                   if (!offersUpdate(version)) {
                     shell::Tools::showToast("当前已经是最新版本");
                     return;
                   }
                   if (ctx.mounted()) showVersionDialog(ctx, version);
                 })
        .consume(A::tapDownloadOtherPlatform,
                 [](const Ctx& ctx) {
                   if (ctx.mounted()) showDownloadDialog(ctx);
                 })
        .on(A::open, [](Json target, Ctx ctx) -> Task<void> {
          const std::string path = core::field::text(target, "path");
          co_await shell::RouteNavigator::jump(ctx.navigator(), path).wait();
          // The card reads the user again.
          if (core::field::isTrue(target, "refreshCard") && ctx.mounted()) ctx.dispatch(UserInfoAction::reread());
        });
    def->view = view;
    return def;
  }();
  return d;
}

PagePtr UserHomePage::make(const Json& params) { return pageFactory<UserHomeState>(def())(params); }

}  // namespace zvk::screens
