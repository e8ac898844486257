#include "shell/widgets/dialogs.h"

#include "shell/clipboard_helper.h"
#include "shell/theme.h"
#include "shell/widgets/static_widget.h"

namespace zvk::shell {

using namespace ui;

Color StaticDialog::dialogBackgroundColor(const Runtime* look) {
  try {
    return look ? UiTheme::of(look).dialogBackground : UiTheme::light().dialogBackground;
  } catch (...) {
    return kWhite;
  }
}

Element StaticDialog::diyHead(const std::string& iconName, const std::string& style) {
  // Green or, for any other style, the light orange.
  const GradientStyle s = gradientStyle(style == "GREEN" ? "GREEN" : "ORANGE", false);
  const Gradient g{s.from, s.to};
  return container({.width = 95, .height = 95, .gradient = g, .circle = true, .align = Align::center},
                   icon(iconName, 60, kWhite));
}

namespace {

constexpr const char* kCopyBody = "dialog_copy_body";

Element dialogText(const std::string& title, const std::string& body, double bodyFontSize, const Runtime* look,
                   std::function<void()> onLongPress) {
  const Look& l = look ? UiTheme::of(look) : UiTheme::light();
  const TextStyle style{.size = bodyFontSize, .weight = 400, .color = l.dialogContent, .lineHeight = 1.5,
                        .maxLines = 30, .ellipsis = true, .minSize = 12, .align = "center"};
  Element bodyText = onLongPress ? text(body, style).onLongPress(std::move(onLongPress)).withKey(kCopyBody)
                                 : text(body, style);
  return column({text(title, {.size = 20, .weight = 600, .color = l.dialogTitle, .maxLines = 1, .minSize = 12,
                              .align = "center"}),
                 gap(10), std::move(bodyText)},
                {.cross = Align::center, .shrinkWrap = true});
}

Task<void> offerCopy(Runtime* runtime, std::string content) {
  auto chosen = runtime->navigator().showMenu({{.value = "copy", .label = "复制", .icon = "copy"}},
                                              {.anchorKey = kCopyBody});
  const auto value = co_await chosen.wait();
  if (!value || *value != Json("copy")) co_return;
  CopyOptions options{.successTip = "已复制"};
  auto copying = ClipboardHelper::copy(std::move(content), std::move(options));
  co_await std::move(copying);
}

}  // namespace

Element StaticDialog::titleAndBody(const std::string& title, const std::string& body, double bodyFontSize,
                                   const Runtime* look) {
  return dialogText(title, body, bodyFontSize, look, {});
}

Element StaticDialog::titleAndBody(const std::string& title, const std::string& body, double bodyFontSize,
                                   Runtime* runtime, const std::string& longPressCopyContent) {
  std::function<void()> press;
  if (runtime && !longPressCopyContent.empty()) {
    press = [runtime, longPressCopyContent] { runtime->spawn(offerCopy(runtime, longPressCopyContent)); };
  }
  return dialogText(title, body, bodyFontSize, runtime, std::move(press));
}

namespace {

const char* outlineFor(const Runtime* look) { return (look ? UiTheme::of(look) : UiTheme::light()).outlineButton; }

}  // namespace

Element StaticDialog::yesNoButton(const std::string& label, ui::RouteNavigator* nav, std::function<void()> onYes,
                                  YesNoOptions o, const Runtime* look) {
  Elements items{StaticWidget::gradientCupertinoButton(
      label, {.gradientStyle = o.yesBtnGradientStyle, .onPressed = std::move(onYes), .look = look})};
  if (o.textNo) {
    std::function<void()> no = o.onPressedNo;
    if (!no) no = [nav] {
      if (nav) nav->pop();
    };
    items.push_back(gap(8));
    items.push_back(StaticWidget::gradientCupertinoButton(
        *o.textNo, {.gradientStyle = outlineFor(look), .height = 42, .onPressed = std::move(no), .look = look}));
  }
  return column(std::move(items), {.cross = Align::stretch, .shrinkWrap = true});
}

Element StaticDialog::yesNoButtonRaw(const std::string& label, ui::RouteNavigator* nav, std::function<void()> onYes,
                                     const std::string& textNo, YesNoRawOptions o, const Runtime* look) {
  auto yes = [nav, onYes = std::move(onYes)] {
    if (nav) nav->pop();
    if (onYes) onYes();
  };
  auto no = [nav, onNo = std::move(o.onPressedNo)] {
    if (nav) nav->pop();
    if (onNo) onNo();
  };
  return column({StaticWidget::gradientCupertinoButton(label, {.onPressed = yes, .look = look}), gap(8),
                 StaticWidget::gradientCupertinoButton(
                     textNo, {.gradientStyle = o.noBtnGradientStyle.value_or(outlineFor(look)), .height = 42,
                              .onPressed = no, .look = look})},
                {.cross = Align::stretch, .shrinkWrap = true});
}

NoticeDialog::NoticeDialog(Runtime& runtime, NoticeDialogOptions options)
    : runtime_(&runtime), options_(std::move(options)) {
  if (!options_.dialogBackgroundColor) options_.dialogBackgroundColor = StaticDialog::dialogBackgroundColor(runtime_);
}

Element NoticeDialog::build(const std::function<void()>& close) const {
  const Look& look = UiTheme::of(runtime_);
  Elements items;
  std::optional<Element> header = options_.customHeader;
  if (!header && options_.dialogType != DialogType::noHeader) {
    const bool warning = options_.dialogType == DialogType::warning;
    const Color face = warning ? tone::warning : brand::info;
    header = container({.width = 72, .height = 72, .fill = face, .circle = true,
                        .shadow = Shadow{withOpacity(face, 0.35), 16, 0, 6},
                        .align = Align::center},
                       icon(warning ? "warning" : "info", 38, kWhite));
    if (options_.headerAnimationLoop) header = animated(std::move(*header), {.type = "fadeIn", .durationMs = 400});
  }
  if (header) items.push_back(padding({0, 0, 0, 14}, std::move(*header)));
  if (options_.body) {
    items.push_back(*options_.body);
  } else {
    if (!options_.title.empty())
      items.push_back(text(options_.title, {.size = 20, .weight = 600, .color = look.dialogTitle, .align = "center"}));
    if (!options_.desc.empty()) {
      items.push_back(gap(10));
      items.push_back(text(options_.desc, {.size = 14, .color = look.dialogContent, .align = "center"}));
    }
  }
  if (options_.btnOk) {
    items.push_back(gap(18));
    items.push_back(*options_.btnOk);
  } else if (options_.btnOkText || options_.btnOkOnPress) {
    auto press = [close, onPress = options_.btnOkOnPress] {
      close();
      if (onPress) onPress();
    };
    items.push_back(gap(18));
    items.push_back(button(text(options_.btnOkText.value_or("确定"), {.size = 15, .weight = 600, .color = kWhite}),
                           press,
                           {.variant = ButtonStyle::Variant::filled, .fill = options_.btnOkColor.value_or(brand::accent),
                            .radius = 22, .height = 44}));
  }
  return container({.maxWidth = 340,
                    .padding = Insets{24, 24, 24, 20},
                    .margin = Insets::symmetric(28, 0),
                    .fill = *options_.dialogBackgroundColor,
                    .radius = Corners::all(corner::dialog),
                    .shadow = look.dialogShadow},
                   column(std::move(items), {.cross = Align::stretch, .shrinkWrap = true}))
      .withKey("notice_dialog");
}

RouteResult NoticeDialog::show() {
  auto page = BuilderPage::make([self = *this](const BuilderContext& ctx) {
    return self.build([ctx] { ctx.close(); });
  });
  page_ = page;
  return runtime_->navigator().showDialog(page, {.dismissOnTouchOutside = options_.dismissOnTouchOutside,
                                                 .dismissOnBack = options_.dismissOnBackKeyPress,
                                                 .animation = options_.animation});
}

bool NoticeDialog::shown() const {
  auto page = page_.lock();
  return page && page->mounted();
}

void NoticeDialog::dismiss() {
  try {
    if (auto page = page_.lock(); page && page->mounted()) runtime_->navigator().remove(page.get());
  } catch (...) {
    // A dialog already gone is not an error.
  }
}

RouteResult NoticeDialog::showInfoSheet(Runtime& runtime, const std::string& title, Elements elements) {
  NoticeDialogOptions o;
  Elements items{text(title, {.size = 18, .weight = 600, .color = UiTheme::of(&runtime).dialogTitle, .align = "center"}),
                 gap(14)};
  items.push_back(column(std::move(elements), {.cross = Align::start, .shrinkWrap = true}));
  o.body = column(std::move(items), {.cross = Align::stretch, .shrinkWrap = true});
  o.dialogType = DialogType::noHeader;
  o.btnOkText = "我知道了";
  o.btnOkColor = brand::accent;
  NoticeDialog dialog(runtime, std::move(o));
  return dialog.show();
}

}  // namespace zvk::shell
