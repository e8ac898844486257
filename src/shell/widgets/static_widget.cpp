/*
 * Builds small elements that screens share, each from its arguments alone. Option structs arrive
 * by value, so their icons and label elements can be moved into the result. Most of the work is
 * choosing between states: loading against pressable, wrapping against fixed height, text against
 * spinner. getNodeFlagIcon is the one that reads node data; it turns it into an ordered list of
 * image sources, and a code goes into an asset path only after isSafeFlagCode has accepted it.
 */
#include "shell/widgets/static_widget.h"

#include <cctype>

#include "shell/node_labels.h"
#include "shell/theme.h"
#include "shell/widgets/css.h"

namespace zvk::shell {

using namespace ui;

namespace {

// A flag code names an asset file: letters, digits, '-' and '_' only, so a
// node's data cannot reach another path.
bool isSafeFlagCode(const std::string& code) {
  // An empty code would name the file ".png", so it is refused before the loop, which would let it
  // through.
  if (code.empty()) return false;
  // The bytes are read as unsigned char because std::isalnum is undefined for negative values,
  // which UTF-8 bytes above 127 can be in a plain char. "../../x" already fails at its first '.'.
  for (unsigned char c : code) {
    if (!std::isalnum(c) && c != '-' && c != '_') return false;
  }
  return true;
}

}  // namespace

Element StaticWidget::gradientCupertinoButton(const std::string& label, GradientButtonOptions o) {
  // Without a look the button takes the light gradient.
  const bool dark = o.look && UiTheme::of(o.look).dark;
  const auto g = gradientStyle(o.gradientStyle, dark);
  TextStyle ts{.size = o.btnFontSize, .weight = 600, .color = g.text, .align = "center"};
  // The comma joins both assignments into one statement, so the if governs the pair: a label that
  // may not wrap is held to one line and ends in an ellipsis.
  if (!o.allowWrap) ts.maxLines = 1, ts.ellipsis = true;
  Element content = text(label, ts);
  // The label is moved into the row behind the icon, and the finished row then replaces it as the
  // button's content.
  if (o.btnIconPrefix) {
    content = row({std::move(*o.btnIconPrefix), gap(2), std::move(content)},
                  {.main = Align::center, .cross = Align::end, .shrinkWrap = true});
  }
  ButtonStyle style{.variant = ButtonStyle::Variant::gradient,
                    .gradient = Gradient{g.from, g.to},
                    .textColor = g.text,
                    .radius = 24,
                    .width = o.width,
                    .loading = o.isLoading};
  if (g.border) style.border = Border{*g.border, 1};
  // A wrapping label may need more than one line, so height becomes a lower bound; otherwise it is
  // exact.
  if (o.allowWrap) {
    style.minHeight = o.height;
  } else {
    style.height = o.height;
  }
  // Loading wins over a missing handler: full opacity, not pressable.
  std::function<void()> onTap = o.isLoading ? std::function<void()>() : o.onPressed;
  // When the button is not loading and onPressed is empty, the empty handler passed on here is
  // what leaves it disabled.
  return button(std::move(content), std::move(onTap), style);
}

Element StaticWidget::centerLoadingWidget(LoadingOptions o) {
  Elements items{sizedBox(o.size * 1.8, o.size * 1.8, center(progress({.size = o.size * 2, .stroke = 2})))};
  if (!o.loadingText.empty()) {
    items.push_back(gap(10));
    items.push_back(text(o.loadingText, {.size = 13, .color = withOpacity(kBlack, 0.26)}));
  }
  return center(column(std::move(items), {.main = Align::center, .shrinkWrap = true}));
}

Element StaticWidget::centerButtonReloadWidget(const std::string& label, std::function<void()> onPressed) {
  return center(button(text(label, {.size = 15, .weight = 600, .color = kWhite, .maxLines = 1, .ellipsis = true,
                                    .minSize = 11, .align = "center"}),
                       std::move(onPressed),
                       {.variant = ButtonStyle::Variant::filled, .fill = brand::accent, .radius = 8,
                        .width = Adapt::px(400), .height = Adapt::px(100)}));
}

Element StaticWidget::informationTextBox(const std::string& value, const ui::Runtime* look) {
  if (value.empty()) return text("");
  const Look& l = look ? UiTheme::of(look) : UiTheme::light();
  return container({.padding = Insets::symmetric(12, 8),
                    .fill = l.noticeFill,
                    .border = Border{l.noticeBorder, 1},
                    .radius = Corners::all(corner::field)},
                   text(value, {.size = 10, .weight = 500, .color = l.noticeText}));
}

Element StaticWidget::refreshListFootBuilder(LoadStatus status) {
  // This text is the default and stays for idle and failed; the two checks below replace it for
  // the other states. The box is 50 high in every state, so the list's end does not jump when text
  // gives way to the spinner.
  Element inner = text("上滑加载更多", {.size = 12, .color = tone::caption});
  if (status == LoadStatus::noMore) inner = text("没有更多了", {.size = 12, .color = tone::caption});
  if (status == LoadStatus::canLoading || status == LoadStatus::loading) inner = progress({.size = 10, .stroke = 1.5});
  return sizedBox(std::nullopt, 50, center(std::move(inner)));
}

Element StaticWidget::itemSubordinateText(const std::string& label, const std::string& value, Color textColor) {
  return row({text(label, {.size = 11, .color = tone::caption}),
              expanded(text(value, {.size = 11, .weight = 400, .color = textColor, .maxLines = 1, .minSize = 8,
                                    .fade = true}))});
}

Element StaticWidget::autoColorTextTag(const std::string& value, Insets margin) {
  // The colour follows from the text, so equal tags look alike wherever they appear. Border and
  // text share it at 0.65 opacity over a transparent fill.
  const Color c = withOpacity(ColorCss::getHashedColorByText(value), 0.65);
  return container({.padding = Insets::symmetric(4, 1),
                    .margin = margin,
                    .fill = kTransparent,
                    .border = Border{c, 1},
                    .radius = Corners::all(corner::hashTag)},
                   text(value, {.size = 10, .weight = 400, .color = c, .lineHeight = 1.1}));
}

std::optional<Element> StaticWidget::getNodeFlagIcon(const Json* node, double size) {
  if (!node || !node->is_object()) return std::nullopt;
  const auto it = node->find("image_url");
  // The order matters: get_ref may run only once the value is known to be a string. A missing,
  // non-string or empty "image_url" gives no icon at all, not the default flag.
  if (it == node->end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return std::nullopt;
  const std::string url = it->get<std::string>();
  const auto flagAsset = [](const std::string& code) { return ImageSource::asset("assets/images/flags/" + code + ".png"); };
  const auto fallback = container(
      {.width = size, .height = size, .fill = tone::flagBlank, .radius = Corners::all(corner::flagSmall), .align = Align::center},
      icon("globe", 12, brand::muted));
  std::vector<ImageSource> sources;
  // A value taken for a local code but refused by isSafeFlagCode adds no source and is not tried
  // as a URL either: "../../x" ends up with the default flag alone.
  if (isLocalFlagCode(url)) {
    if (isSafeFlagCode(url)) sources = {flagAsset(url)};
  } else if (auto code = extractFlagCodeFromUrl(url); code && isSafeFlagCode(*code)) {
    // A URL that names its flag is drawn from the local asset without loading the URL first.
    sources = {flagAsset(*code), ImageSource::url(url)};
  } else {
    sources = {ImageSource::url(url)};
  }
  // Appended last in every case, so the list is never empty, even after a refused code.
  sources.push_back(ImageSource::asset("assets/images/flags/default.png"));
  return image(std::move(sources), {.width = size, .height = size, .fit = Fit::contain, .placeholder = fallback});
}

}  // namespace zvk::shell
