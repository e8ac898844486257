// The "指定接口地址" row and its sheet: the user types an API root that support
// gave them; the page's effect stores it and fetches the data again.
#include "screens/node/settings/forced_api_url.h"

#include <algorithm>

#include "core/util/text.h"
#include "screens/node/settings/settings_tile.h"
#include "shell/theme.h"
#include "shell/validator.h"
#include "shell/widgets/static_widget.h"

namespace zvk::screens::settings {

using namespace ui;
using shell::Look;

std::string cleanForcedApiUrl(const std::string& typed) {
  std::string text = typed;
  text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
  return core::text::trimUnicode(text);
}

std::size_t characterCount(const std::string& text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

ForcedApiCheck checkForcedApiUrl(const std::string& typed) {
  const std::string c = cleanForcedApiUrl(typed);
  ForcedApiCheck out;
  out.counter = std::to_string(characterCount(c)) + "/200";
  if (c.empty()) return out;
  out.tone = ForcedApiCheck::Tone::valid;
  // Short texts are not judged yet: "https://" alone is still being typed.
  if (characterCount(c) >= 12 && !shell::Validator::url(c)) {
    out.tone = ForcedApiCheck::Tone::invalid;
    out.status = "请输入有效的 URL，以 http 开头，末尾不要 /";
  }
  return out;
}

namespace {

void showSheet(const SettingsCtx& ctx) {
  auto* nav = ctx.navigator();
  if (!nav) return;
  const Json stored = systemSetting("forcedApiUrl");
  const std::string value = stored.is_string() ? stored.get<std::string>() : "";
  ctx.state().forcedApiUrlFieldController->setText(value);
  auto controller = TextController::make();
  controller->setText(value);
  controller->requestFocus();
  auto* rt = ctx.runtime();
  auto submit = [ctx](const std::string& t) {
    ctx.state().forcedApiUrlFieldController->setText(t);
    ctx.dispatch(SettingsAction::onTapSubmitForcedApiUrl());
  };
  nav->showBottomSheet(BuilderPage::make([rt, controller, submit](const BuilderContext& b) {
    const Look& look = shell::UiTheme::of(rt);
    const ForcedApiCheck check = checkForcedApiUrl(controller->text());
    const Color border = check.tone == ForcedApiCheck::Tone::valid     ? look.successGreen
                         : check.tone == ForcedApiCheck::Tone::invalid ? look.brandAccent
                                                                       : look.fieldIdle;
    const Color statusColor = check.tone == ForcedApiCheck::Tone::invalid ? look.brandAccent : look.bodySmall;
    auto onSubmit = [b, controller, submit] {
      const std::string c = cleanForcedApiUrl(controller->text());
      if (!c.empty() && !shell::Validator::url(c)) return;
      controller->setFocused(false);
      b.close();
      submit(c);
    };
    return container(
        {.padding = Insets{20, 16, 20, 24}, .fill = look.dialogBackground},
        column({sheetHeader(look, "指定接口地址", [b] { b.close(); }), gap(12),
                text("接口地址", {.size = 13, .weight = 600, .color = look.bodyLarge}), gap(6),
                container({.padding = Insets::symmetric(10, 2),
                           .fill = look.scaffoldBackground,
                           .border = Border{border, 1.2},
                           .radius = Corners::all(shell::corner::field)},
                          textField(controller,
                                    {.hint = "http 开头，末尾不要 /", .maxLength = 200, .frame = false,
                                     .style = {.size = 14, .color = look.bodyLarge}},
                                    [b](const std::string&) { b.rebuild(); })
                              .withKey("forced_api_field")),
                gap(6),
                row({expanded(text(check.status, {.size = 11, .color = statusColor}).withKey("forced_api_status")),
                     text(check.counter, {.size = 11, .color = look.bodySmall}).withKey("forced_api_counter")}),
                gap(16),
                shell::StaticWidget::gradientCupertinoButton("提交", {.btnFontSize = 15, .height = 44, .onPressed = onSubmit})
                    .withKey("forced_api_submit")},
               {.cross = Align::stretch}))
        .withKey("forced_api_sheet");
  }));
}

}  // namespace

Element editForcedApiUrlRow(const SettingsState& s, const SettingsCtx& ctx) {
  const Look& look = shell::UiTheme::of(ctx.runtime());
  const std::string& value = s.forcedApiUrl;
  return SettingsItemTile{.title = "指定接口地址",
                          .subtitle = value.empty() ? "网络异常时，输入官方提供的接口地址尝试恢复" : "已设置：" + value,
                          .trailing = accentLabel(look, "编辑"),
                          .onTap = [ctx] { showSheet(ctx); },
                          .key = "row_forced_api"}
      .build(look);
}

}  // namespace zvk::screens::settings
