/*
 * Shows an invitation poster with a button that copies the invitation and, when a gallery saver is
 * installed, one that saves the poster as a picture. One function builds the poster in two forms,
 * an interactive one for the page and a plain one that posterPng hands to the painter. Copying
 * ends in a dialog; saving goes through permission, painting and the gallery, and a failed step
 * ends it with a toast. The user and the texts come from the app data store, while the saver is
 * shared by the whole process.
 */
#include "screens/user/invite_page.h"

#include <cstdio>
#include <ctime>

#include "api/image/image_codec.h"
#include "core/util/json_fields.h"
#include "ui/paint/painter.h"

#include "core/log/logger.h"
#include "core/util/local_time.h"
#include "screens/user/account/account_pieces.h"
#include "screens/user/copy_menu.h"
#include "shell/app_assets.h"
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

// The pointer is dereferenced as it is, so the state must always hold an object; InviteState
// starts with an empty one for this.
std::string imageText(const S& s, const char* key) { return core::field::string(*s.imageTexts, key); }

// Declared ahead because saveImageToDisk, which stands before the definition, puts this button in
// its dialog.
Element wechatButton(const Ctx& ctx, const std::string& label);

// A name by which poster() asks for the QR picture and posterPng's loader recognises the request.
// The loader answers it with a PNG made on the spot, so both places must use this constant.
constexpr const char* kQrAsset = "invite/qr.png";
constexpr double kPosterScale = 3;

// A picture of the app, or its words while the picture is missing.
Element art(const char* asset, Element instead, ImageOptions options = {}, bool forPicture = false) {
  // The painter draws no placeholder: it gets the words themselves.
  if (forPicture && !shell::AppAssets::find(asset)) return instead;
  options.placeholder = std::move(instead);
  return image(ImageSource::asset(asset), std::move(options));
}

// Created on first use, which keeps it independent of the order in which static objects are set
// up. Until install is called both functions in it are empty, and that is what the page tests for.
PosterGallery::Saver& saver() {
  static PosterGallery::Saver s;
  return s;
}

// The link's QR code as a PNG: 8 pixels a module in a quiet zone of four.
std::string qrPng(const std::string& link) {
  // The modules come from the same element the page shows, so the saved code matches the one on
  // screen. They are an array of strings, one per row, with '1' for a dark module.
  const Json modules = qrCode(link, 100).prop<Json>("modules", Json::array());
  const int n = static_cast<int>(modules.size());
  if (n == 0) return {};
  constexpr int kModule = 8, kQuiet = 4;
  // A code of 25 modules gives (25 + 2 * 4) * 8 = 264 pixels a side.
  const int side = (n + 2 * kQuiet) * kModule;
  // The picture starts all white with three bytes a pixel, so the loops write just the dark
  // modules and the quiet zone needs no drawing. The cast makes the multiplication run in size_t,
  // not int.
  api::RgbImage img{side, side, core::crypto::Bytes(static_cast<std::size_t>(side) * side * 3, 0xFF)};
  for (int y = 0; y < n; ++y) {
    const std::string line = modules[y].get<std::string>();
    // A row shorter than n ends early, and its missing modules stay white.
    for (int x = 0; x < n && x < static_cast<int>(line.size()); ++x) {
      if (line[x] != '1') continue;
      for (int dy = 0; dy < kModule; ++dy) {
        for (int dx = 0; dx < kModule; ++dx) {
          // The byte offset of a pixel: row times side plus column, times three. With a side of
          // 264, the first pixel of module (0, 0) lies at row 32 and column 32, so at (32 * 264 +
          // 32) * 3 = 25440.
          const std::size_t at = (static_cast<std::size_t>((y + kQuiet) * kModule + dy) * side + (x + kQuiet) * kModule + dx) * 3;
          img.pixels[at] = img.pixels[at + 1] = img.pixels[at + 2] = 0;
        }
      }
    }
  }
  return core::crypto::asText(api::encodePng(img));
}

// ctx is taken by value so that it lives in the coroutine across its waits. Each co_return after
// the saving flag is set comes after a savingImageToDisk(false); without that the button would go
// on loading and later taps would be turned away as still in progress.
Task<void> saveImageToDisk(Ctx ctx) {
  // A snapshot for the check below. The poster is painted from a fresh ctx.state(), since the user
  // or the texts can change during the wait for permission.
  const S s = ctx.state();
  log().log("_onSaveImageToDisk, Screen info: " +
            Json::array({shell::Adapt::screenW(), shell::Adapt::screenH(), 0, 0}).dump());
  if (s.isSavingImageToDisk) {
    log().log("_onSaveImageToDisk: already in progress, skip");
    shell::Tools::showToast("正在处理，请稍候");
    co_return;
  }
  // Set before the first co_await, so a second tap during the permission request already finds the
  // flag.
  ctx.dispatch(A::savingImageToDisk(true));
  const auto& gallery = saver();
  // A saver without a requestPermission function counts as a refusal.
  const bool granted = gallery.requestPermission ? co_await gallery.requestPermission() : false;
  if (!granted) {
    shell::Tools::showToast("没有权限保存图片，请截图分享");
    ctx.dispatch(A::savingImageToDisk(false));
    co_return;
  }
  log().log("_onSaveImageToDisk, generating..");
  // The page may have been left during the wait. Then nothing is painted, and the empty result
  // takes the same path as a failed painting.
  core::crypto::Bytes png = ctx.mounted() ? UserInvitePage::posterPng(ctx.state(), ctx.runtime()) : core::crypto::Bytes{};
  if (png.empty()) {
    ctx.dispatch(A::savingImageToDisk(false));
    shell::Tools::showToast("邀请海报生成失败，请截图分享");
    co_return;
  }
  const std::time_t now = std::time(nullptr);
  // If the local time cannot be had, the zeroed tm gives the name "ZevkaroInvite_00-00-00" and the
  // saving goes on.
  const std::tm local = core::localTime(now).value_or(std::tm{});
  std::optional<std::string> answer;
  try {
    // png is copied into the call, not moved, because the dialog below shows the same bytes.
    // Failure can come in two ways, as an exception or as an empty answer, and both end in the
    // same toast.
    answer = co_await gallery.save(png, 90, invitePosterName(local.tm_hour, local.tm_min, local.tm_sec));
  } catch (const std::exception& e) {
    log().log(std::string("_onSaveImageToDisk, 保存异常: ") + e.what());
    shell::Tools::showToast("保存失败，请截图分享");
    ctx.dispatch(A::savingImageToDisk(false));
    co_return;
  }
  log().log("_onSaveImageToDisk, 保存结果: " + answer.value_or("null"));
  // Cleared before the answer is looked at, so this one line serves success and an empty answer
  // alike.
  ctx.dispatch(A::savingImageToDisk(false));
  if (!answer) {
    shell::Tools::showToast("保存失败，请截图分享");
    co_return;
  }
  // The dialog needs the page's runtime. When the page is gone the picture is saved all the same,
  // but no dialog follows.
  if (!ctx.mounted()) co_return;
  const Look& look = shell::UiTheme::of(ctx.runtime());
  shell::NoticeDialogOptions o;
  o.dialogType = shell::DialogType::noHeader;
  o.headerAnimationLoop = false;
  o.body = column({text("邀请海报已保存到相册", {.size = 19, .weight = 600, .color = look.dialogTitle, .align = "center"}), gap(12),
                   image(ImageSource::bytes(core::crypto::asText(png)), {.height = shell::Adapt::screenW() * 0.65})},
                  {.cross = Align::stretch, .shrinkWrap = true});
  o.btnOk = wechatButton(ctx, "去微信发送给好友");
  shell::NoticeDialog(*ctx.runtime(), std::move(o)).show();
}

Element wechatButton(const Ctx& ctx, const std::string& label) {
  return shell::StaticWidget::gradientCupertinoButton(
             label, {.btnIconPrefix = image(ImageSource::asset("assets/images/wechat_white.png"),
                                            {.height = 20, .placeholder = icon("invite_chat", 16, kWhite)}),
                     .gradientStyle = "GREEN",
                     .onPressed =
                         [ctx] {
                           // The inner lambda captures nothing on purpose of lifetime: its closure
                           // is gone once this expression ends, while the coroutine may still be
                           // waiting, and captured values would be gone with it.
                           ctx.spawn([]() -> Task<void> {
                             // canOpen decides only whether the first toast appears. The link is
                             // tried either way, and the result of open decides about the failure
                             // toast.
                             if (co_await shell::AppLinks::canOpen("weixin://")) shell::Tools::showToast("正在跳转..");
                             if (co_await shell::AppLinks::open("weixin://") == shell::AppLinkOpen::failed) {
                               shell::Tools::showToast("无法打开微信，请手动尝试");
                             }
                           }(), "invite.wechat");
                         },
                     .look = ctx.runtime()})
      .withKey("invite_wechat");
}

// Copies the whole invitation text, not the bare link that goes into the QR code. An empty text
// takes the same way and still opens the dialog.
void copyInviteLinkText(const Ctx& ctx) {
  const std::string link = imageText(ctx.state(), "invite_link_text");
  log().log("_onCopyInviteLinkText, 内容: " + link);
  // The text is passed as a parameter, which the coroutine keeps in its own frame; a capture would
  // not outlive this statement. The dialog below does not wait for the copy to finish.
  ctx.spawn([](std::string text) -> Task<void> { co_await shell::ClipboardHelper::copy(std::move(text), {}); }(link),
            "invite.copy");
  if (!ctx.mounted()) return;
  const Look& look = shell::UiTheme::of(ctx.runtime());
  shell::NoticeDialogOptions o;
  o.dialogType = shell::DialogType::noHeader;
  o.headerAnimationLoop = false;
  o.body = column({text("邀请内容已复制", {.size = 20, .weight = 600, .color = look.dialogTitle, .align = "center"}), gap(12),
                   container({.padding = Insets::all(12), .border = Border{look.divider, 1}, .radius = Corners::all(8)},
                             text(link, {.size = 14, .color = look.dialogContent, .lineHeight = 1.45, .selectable = true})
                                 .withKey("invite_copied"))},
                  {.cross = Align::stretch, .shrinkWrap = true});
  o.btnOk = wechatButton(ctx, "去微信粘贴给好友");
  shell::NoticeDialog(*ctx.runtime(), std::move(o)).show();
}

Element view(const S& s, const Ctx& ctx, ViewService<S>&) {
  core::Logger::get("/user/invite/view").log("重构: 好友邀请");
  const Look& look = shell::UiTheme::of(ctx.runtime());
  // The buttons lie over the list, 25 from the bottom. The closing gap of 80 lets the end of the
  // rules scroll out from under them.
  Elements body{padding({16, 12, 16, 0}, UserInvitePage::poster(s, ctx.runtime())),
                padding({16, 12, 16, 0}, shell::StaticWidget::informationTextBox(imageText(s, "invite_rule_text"), ctx.runtime())),
                gap(80)};
  Elements buttons{sizedBox(shell::Adapt::screenW() * 0.77, std::nullopt,
                            shell::StaticWidget::gradientCupertinoButton(
                                "复制邀请链接", {.btnFontSize = 14, .onPressed = [ctx] { ctx.dispatch(A::copyInviteLinkText()); },
                                                 .look = ctx.runtime()})
                                .withKey("invite_copy"))};
  // The flag is set when the page's state is created, so the button does not come or go while the
  // page is open. During a save it shows as loading.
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

// Hyphens divide the time because Windows allows no colon in a file name. For two-digit values the
// name has 14 + 8 = 22 characters, well within the buffer.
std::string invitePosterName(int hours, int minutes, int seconds) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "ZevkaroInvite_%02d-%02d-%02d", hours, minutes, seconds);
  return buffer;
}

// Replaces the saver for the whole process; an empty one takes saving away again. A page decides
// on its save button when it is opened, so install has to come first.
void PosterGallery::install(Saver s) { saver() = std::move(s); }
const PosterGallery::Saver& PosterGallery::current() { return saver(); }

// The loader lambda keeps its own copy of the QR picture and answers kQrAsset with it; other names
// go to the app's assets.
core::crypto::Bytes UserInvitePage::posterPng(const S& s, Runtime* runtime) {
  const std::string qr = qrPng(imageText(s, "invite_link_raw_text"));
  // The 32 is the 16 of padding that the page leaves on either side. A screen 390 wide gives (390
  // - 32) * 3 = 1074 pixels; from 480 up the width stays at 448, or 1344 pixels.
  paint::PaintOptions options{.scale = kPosterScale,
                              .width = std::min(shell::Adapt::screenW(), 480.0) - 32,
                              .assets = [qr](const std::string& asset) -> std::optional<std::string> {
                                if (asset == kQrAsset) return qr;
                                return shell::AppAssets::find(asset);
                              }};
  return paint::paintPng(poster(s, runtime, true), options);
}

// forPicture replaces the parts that work only on screen: the gradient button becomes a filled
// container, the rich text a row of two texts, and the QR element a picture. A change to one form
// needs the same change in the other, or the saved poster will differ from the one shown.
Element UserInvitePage::poster(const S& s, Runtime* runtime, bool forPicture) {
  const Look& look = shell::UiTheme::of(runtime);
  (void)look;
  const std::string subtitle = imageText(s, "invite_subtitle_text");
  std::size_t chars = 0;
  // Counts characters, not bytes: a UTF-8 continuation byte has 10 as its top bits and is passed
  // over. "邀请3天" has 10 bytes and counts as 4. The width of the subtitle's pill grows with this
  // count.
  for (unsigned char c : subtitle) chars += (c & 0xC0) != 0x80 ? 1 : 0;
  const std::string code = core::field::string(s.user, "invite_code");
  const auto& brand = shell::brand::accent;
  // The small head picture sits in the middle of the QR code, 43 + 14 + 43 = 100. It covers some
  // modules, which the code's error correction has to make up for when it is scanned.
  Elements items{
      row({art("assets/images/index_logo.png", text("泽卡罗", {.size = 14, .weight = 700, .color = brand}), {.height = 22}, forPicture)}),
      gap(12),
      art("assets/images/invite-title.png", text("邀请好友 一起自由上网", {.size = 24, .weight = 700, .color = brand, .align = "center"}),
          {.height = 48}, forPicture),
      gap(10),
      center(sizedBox(shell::Adapt::p(0.035 * static_cast<double>(chars)) + 25, 26,
                      forPicture ? container({.gradient = shell::brand::gradient, .radius = Corners::all(13), .align = Align::center},
                                             text(subtitle, {.size = 13, .color = shell::brand::onAccent}))
                                 : shell::StaticWidget::gradientCupertinoButton(subtitle, {.btnFontSize = 13, .height = 26}))),
      gap(10),
      art("assets/images/invite-main.png", sizedBox(std::nullopt, 8), {.height = 150}, forPicture),
      gap(10),
      container({.padding = Insets::all(14), .fill = withOpacity(shell::tone::sky, 0.1), .radius = Corners::all(12)},
                column({forPicture ? row({text("邀请码：", {.size = 15}), text(code, {.size = 15, .weight = 700, .color = brand})},
                                         {.shrinkWrap = true})
                                   : richText({{"邀请码："}, {code, brand, 700}}, {.size = 15, .family = "monospace"})
                                         .onLongPress([runtime, code] {
                                           // poster() can be called without a runtime; a long
                                           // press then does nothing.
                                           if (runtime)
                                             runtime->spawn(offerCopyMenu(runtime, "invite_code", code,
                                                                          "已复制: " + code),
                                                            "invite.copyCode");
                                         })
                                         .withKey("invite_code"),
                        gap(10),
                        container({.padding = Insets::all(6), .fill = kWhite, .radius = Corners::all(8)},
                                  stack({forPicture ? image(ImageSource::asset(kQrAsset), {.width = 100, .height = 100})
                                                    : qrCode(imageText(s, "invite_link_raw_text"), 100).withKey("invite_qr"),
                                         positioned({.left = 43, .top = 43, .width = 14, .height = 14},
                                                    art("assets/images/default_head.png", sizedBox(0, 0), {.width = 14, .height = 14},
                                                        forPicture))})),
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
      // Local data supplies the first user, so the code can be shown before the store reports one.
      // A value that is not an object leaves the empty default.
      if (user.is_object()) s.user = user;
      // Saving needs a photo library: none on this client.
      s.canSaveOrCopyImage = static_cast<bool>(saver().save);
      return s;
    };
    // Returning nullopt for an equal user leaves the state alone, so other changes in the store do
    // not touch it here. A user that is not an object becomes an empty one, which also clears the
    // code on the poster.
    def->connect(shell::AppDataStore::shared(), [](const S& s, const shell::AppDataSnapshot& data) -> std::optional<S> {
      const Json user = data.user.is_object() ? data.user : Json::object();
      if (user == s.user) return std::nullopt;
      S next = s;
      next.user = user;
      return next;
    });
    // The state shares the store's texts through the pointer and does not copy the JSON.
    shell::connectData(*def, &S::imageTexts, &shell::AppDataSnapshot::imageTexts);
    def->reducer.on(A::savingImageToDisk, [](S s, bool on) {
      s.isSavingImageToDisk = on;
      return s;
    });
    def->effect.consume(A::copyInviteLinkText, copyInviteLinkText)
        .on(A::saveImageToDisk, [](Ctx ctx) { return saveImageToDisk(std::move(ctx)); });
    def->view = view;
    return def;
  }();
  return d;
}

PagePtr UserInvitePage::make(const Json& params) { return pageFactory<S>(def())(params); }

}  // namespace zvk::screens
