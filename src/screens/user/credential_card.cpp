#include "screens/user/credential_card.h"

#include <fstream>

#include "core/fs/path_text.h"
#include "core/log/logger.h"
#include "core/util/datetime.h"
#include "runner/plugins.h"
#include "shell/app_assets.h"
#include "shell/theme.h"
#include "shell/tools.h"
#include "shell/widgets/static_widget.h"
#include "ui/element/widgets.h"
#include "ui/nav/route_navigator.h"
#include "ui/paint/painter.h"

namespace zvk::screens {

using namespace ui;

namespace {

core::Logger& log() { return core::Logger::get("/user/home/user_info_component/effect"); }

// The card is a printed slip: the light look whatever the window's theme.
const shell::Look& slip() { return shell::UiTheme::light(); }

Element infoRow(const std::string& label, const std::string& value) {
  const shell::Look& look = slip();
  return column({text(label, {.size = 11, .color = look.mutedGrey}), gap(3),
                 text(value, {.size = 15, .weight = 700, .color = look.displayLarge})},
                {.cross = Align::start, .shrinkWrap = true});
}

bool writeFile(const std::string& path, const core::crypto::Bytes& bytes) {
  std::ofstream out(core::fs::pathOf(path), std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out.flush());
}

Task<void> save(BuilderContext d, CredentialCard card) {
  Json* local = d.local();
  if (!local || local->value("saving", false)) co_return;
  (*local)["saving"] = true;
  d.rebuild();
  const auto png = credentialCardPng(card);
  if (png.empty()) {
    if (d.mounted()) {
      shell::Tools::showToast("生成失败，请截图保存");
      (*d.local())["saving"] = false;
      d.rebuild();
    }
    co_return;
  }
  runner::FileDialogPlugin dialogs;
  auto picking = dialogs.saveFile({.title = "保存账号信息", .extensions = {"png"}, .suggestedName = credentialFileName()});
  const auto picked = co_await std::move(picking);
  bool written = false;
  if (picked.outcome == runner::FileDialogResult::Outcome::failed) {
    log().log("saveFile error: " + picked.error);
    if (d.mounted()) shell::Tools::showToast("保存失败，请截图分享");
  } else if (picked.chosen()) {
    written = writeFile(picked.path, png);
    if (!written) {
      log().log("saveFile error: 写入失败 " + picked.path);
      if (d.mounted()) shell::Tools::showToast("保存失败，请截图分享");
    }
  }
  if (!d.mounted()) co_return;
  (*d.local())["saving"] = false;
  d.rebuild();
  if (written) {
    shell::Tools::showToast("已保存到 " + picked.path);
    d.close();
  }
}

}  // namespace

Element credentialCardElement(const CredentialCard& card) {
  const shell::Look& look = slip();
  Elements items{center(image({ImageSource::asset("assets/images/index_logo.png"),
                               ImageSource::asset("assets/images/logo_page.png")},
                              {.height = 40})),
                 gap(12), divider(look.divider, 1), gap(12), infoRow("账号", card.email), gap(10),
                 infoRow("密码", card.password)};
  if (!card.shortAddress.empty()) {
    items.push_back(gap(10));
    items.push_back(infoRow("网址", card.shortAddress));
  }
  items.push_back(gap(12));
  items.push_back(divider(look.divider, 1));
  items.push_back(gap(10));
  items.push_back(row({icon("lock", 12, look.mutedGrey), gap(4),
                       text("账号信息，请妥善保管，勿外泄", {.size = 11, .color = look.mutedGrey})},
                      {.shrinkWrap = true}));
  return container({.width = kCredentialCardWidth, .padding = Insets::all(20), .fill = look.card,
                    .radius = Corners::all(shell::corner::card)},
                   column(std::move(items), {.cross = Align::stretch, .shrinkWrap = true}))
      .withKey("credential_card");
}

core::crypto::Bytes credentialCardPng(const CredentialCard& card) {
  return paint::paintPng(credentialCardElement(card), {.scale = kCredentialScale,
                                                       .width = kCredentialCardWidth,
                                                       .background = slip().card,
                                                       .assets = shell::AppAssets::find});
}

std::string credentialFileName() {
  std::string time;
  for (char c : core::Datetime::timeFormatted(0)) {
    if (c >= '0' && c <= '9') time.push_back(c);
    else if (c == ':') time.push_back('-');
  }
  return "ZevkaroAccount_" + time + ".png";
}

void showCredentialSaveDialog(Runtime& runtime, CredentialCard card) {
  auto builder = [card, &runtime](const BuilderContext& d) {
    const bool saving = d.local() && d.local()->value("saving", false);
    std::function<void()> press;
    if (!saving) press = [d, card, &runtime] { runtime.spawn(save(d, card), "credential.save"); };
    return column({credentialCardElement(card), gap(16),
                   shell::StaticWidget::gradientCupertinoButton(
                       "保存到本地", {.isLoading = saving, .onPressed = std::move(press), .width = kCredentialCardWidth,
                                     .look = &runtime})
                       .withKey("credential_save")},
                  {.shrinkWrap = true})
        .withKey("credential_dialog");
  };
  runtime.navigator().showDialog(builder, {.animation = "fade"});
}

}  // namespace zvk::screens
