#include "screens/user/invite_page.h"

#include <cstdio>

#include "core/log/logger.h"
#include "screens/user/account/account_pieces.h"
#include "shell/app_links.h"
#include "shell/app_data_store.h"
#include "shell/clipboard_helper.h"
#include "shell/global.h"
#include "shell/routes/navigation.h"
#include "shell/theme.h"
#include "shell/tools.h"
#include "shell/widgets/css.h"
#include "shell/widgets/dialogs.h"
#include "shell/widgets/screen_pieces.h"
#include "shell/widgets/static_widget.h"

namespace zvk::screens {

using namespace ui;
using shell::Look;
using S = InviteState;
using Ctx = Context<S>;
namespace A = InviteAction;

namespace {

core::Logger& log() { return core::Logger::get("/user/invite/effect"); }

std::string imageText(const char* key) { return account::textAt(shell::Global::imageTextData, key); }

// A picture of the app, or its words while the picture is missing.
Element art(const char* asset, Element instead, ImageOptions options = {}) {
  options.placeholder = std::move(instead);
  return image(ImageSource::asset(asset), std::move(options));
}

Element wechatButton(const Ctx& ctx, const std::string& label) {
  return shell::StaticWidget::gradientCupertinoButton(
             label, {.btnIconPrefix = "invite_chat", .gradientStyle = "GREEN",
                     .onPressed =
                         [ctx] {
                           ctx.spawn([]() -> Task<void> {
                             if (co_await shell::AppLinks::canOpen("weixin://")) shell::Tools::showToast("正在跳转..");
                             if (co_await shell::AppLinks::open("weixin://") == shell::AppLinkOpen::failed) {
                               shell::Tools::showToast("无法打开微信，请手动尝试");
                             }
                           }(), "invite.wechat");
                         },
                     .look = ctx.runtime()})
      .withKey("invite_wechat");
}

void copyInviteLinkText(const Ctx& ctx) {
  const std::string link = imageText("invite_link_text");
  log().log("_onCopyInviteLinkText, 内容: " + link);
  ctx.spawn([](std::string text) -> Task<void> { co_await shell::ClipboardHelper::copy(std::move(text), {}); }(link),
            "invite.copy");
  if (!ctx.mounted()) return;
  const Look& look = shell::UiTheme::of(ctx.runtime());
  shell::NoticeDialogOptions o;
  o.dialogType = shell::DialogType::noHeader;
  o.headerAnimationLoop = false;
  o.body = column({text("邀请内容已复制", {.size = 20, .weight = 600, .color = look.dialogTitle, .align = "center"}), gap(12),
                   container({.padding = Insets::all(12), .border = Border{look.divider, 1}, .radius = Corners::all(8)},
                             text(link, {.size = 14, .color = look.dialogContent, .lineHeight = 1.45}).withKey("invite_copied"))},
                  {.cross = Align::stretch, .shrinkWrap = true});
  o.btnOk = wechatButton(ctx, "去微信粘贴给好友");
  shell::NoticeDialog(*ctx.runtime(), std::move(o)).show();
}

Element view(const S& s, const Ctx& ctx, ViewService<S>&) {
  core::Logger::get("/user/invite/view").log("重构: 好友邀请");
  const Look& look = shell::UiTheme::of(ctx.runtime());
  Elements body{padding({16, 12, 16, 0}, UserInvitePage::poster(s, ctx.runtime())),
                padding({16, 12, 16, 0}, shell::StaticWidget::informationTextBox(imageText("invite_rule_text"), ctx.runtime())),
                gap(80)};
  Elements buttons{sizedBox(shell::Adapt::screenW() * 0.77, std::nullopt,
                            shell::StaticWidget::gradientCupertinoButton(
                                "复制邀请链接", {.btnFontSize = 14, .onPressed = [ctx] { ctx.dispatch(A::copyInviteLinkText()); },
                                                 .look = ctx.runtime()})
                                .withKey("invite_copy"))};
  if (s.canSaveOrCopyImage) {
    buttons.push_back(gap(30));
    buttons.push_back(sizedBox(shell::Adapt::screenW() * 0.36, std::nullopt,
                               shell::StaticWidget::gradientCupertinoButton(
                                   "保存邀请海报", {.btnFontSize = 14, .isLoading = s.isSavingImageToDisk,
                                                    .onPressed = [ctx] { ctx.dispatch(A::saveImageToDisk()); }, .look = ctx.runtime()})));
  }
  auto bar = shell::appBar(look, {.title = "好友邀请",
                                  .onBack = [ctx] { shell::RouteNavigator::back(ctx.navigator()); },
                                  .actions = {{.onTap = [ctx] { shell::RouteNavigator::jump(ctx.navigator(), "/user/bill"); },
                                               .key = "invite_bills",
                                               .label = "权益记录"}}});
  return shell::pageScaffold(
      look, std::move(bar),
      stack({list(std::move(body), {.scrollbar = true}),
             positioned({.left = 0, .right = 0, .bottom = 25}, center(row(std::move(buttons), {.main = Align::center, .shrinkWrap = true})))},
            Align::stretch),
      "invite");
}

}  // namespace

std::string invitePosterName(int hours, int minutes, int seconds) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "ZevkaroInvite_%02d-%02d-%02d", hours, minutes, seconds);
  return buffer;
}

Element UserInvitePage::poster(const S& s, const Runtime* runtime) {
  const Look& look = shell::UiTheme::of(runtime);
  (void)look;
  const std::string subtitle = imageText("invite_subtitle_text");
  std::size_t chars = 0;
  for (unsigned char c : subtitle) chars += (c & 0xC0) != 0x80 ? 1 : 0;
  const std::string code = account::textAt(s.user, "invite_code");
  const auto& brand = shell::brand::accent;
  Elements items{
      row({art("assets/images/index_logo.png", text("泽卡罗", {.size = 14, .weight = 700, .color = brand}), {.height = 22})}),
      gap(12),
      art("assets/images/invite-title.png", text("邀请好友 一起自由上网", {.size = 24, .weight = 700, .color = brand, .align = "center"})),
      gap(10),
      center(sizedBox(shell::Adapt::p(0.035 * static_cast<double>(chars)) + 25, 26,
                      shell::StaticWidget::gradientCupertinoButton(subtitle, {.btnFontSize = 13, .height = 26}))),
      gap(10),
      art("assets/images/invite-main.png", sizedBox(std::nullopt, 8)),
      gap(10),
      container({.padding = Insets::all(14), .fill = withOpacity(shell::tone::sky, 0.1), .radius = Corners::all(12)},
                column({richText({{"邀请码："}, {code, brand, 700}}, {.size = 15, .family = "monospace"}).withKey("invite_code"),
                        gap(10),
                        container({.padding = Insets::all(6), .fill = kWhite, .radius = Corners::all(8)},
                                  stack({qrCode(imageText("invite_link_raw_text"), 100).withKey("invite_qr"),
                                         positioned({.left = 43, .top = 43, .width = 14, .height = 14},
                                                    art("assets/images/default_head.png", sizedBox(0, 0), {.width = 14, .height = 14}))})),
                        gap(8), text("扫一扫，访问自由互联网", {.size = 12, .color = shell::brand::muted})},
                       {.shrinkWrap = true}))};
  return container({.padding = Insets::all(16), .fill = kWhite, .radius = Corners::all(14)},
                   column(std::move(items), {.cross = Align::stretch, .shrinkWrap = true}))
      .withKey("invite_poster");
}

std::shared_ptr<const PageDef<S>> UserInvitePage::def() {
  static const auto d = [] {
    auto def = std::make_shared<PageDef<S>>();
    def->initState = [](const Json&) {
      S s;
      const Json user = shell::Global::localData.value("user", Json::object());
      if (user.is_object()) s.user = user;
      return s;
    };
    def->connect(shell::AppDataStore::shared(), [](const S& s, const shell::AppDataSnapshot& data) -> std::optional<S> {
      const Json user = data.user.is_object() ? data.user : Json::object();
      if (user == s.user) return std::nullopt;
      S next = s;
      next.user = user;
      return next;
    });
    def->reducer.on(A::savingImageToDisk, [](S s, bool on) {
      s.isSavingImageToDisk = on;
      return s;
    });
    def->effect.consume(A::copyInviteLinkText, copyInviteLinkText)
        // The poster is saved only where a photo library exists; here the button is never shown.
        .consume(A::saveImageToDisk, [](const Ctx&) { shell::Tools::showToast("没有权限保存图片，请截图分享"); });
    def->view = view;
    return def;
  }();
  return d;
}

PagePtr UserInvitePage::make(const Json& params) { return pageFactory<S>(def())(params); }

}  // namespace zvk::screens
