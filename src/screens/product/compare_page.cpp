/*
 * Shows the plan comparison picture and, when there is one, the payment notice below it in a
 * scrolling list. Both texts come from shell::Global::imageTextData inside the builder, so that
 * map has to be filled before the page is built.
 */
#include "screens/product/compare_page.h"

#include "core/util/json_fields.h"
#include "shell/global.h"
#include "shell/routes/navigation.h"
#include "shell/theme.h"
#include "shell/widgets/screen_pieces.h"
#include "shell/widgets/static_widget.h"
#include "ui/element/widgets.h"
#include "ui/nav/builder_page.h"

namespace zvk::screens::product {

using namespace ui;

PagePtr VipPrivilegeCompare::make(const Json&) {
  return BuilderPage::make([](const BuilderContext& ctx) {
    const shell::Look& look = shell::UiTheme::of(ctx.runtime());
    const std::string picture = core::field::text(shell::Global::imageTextData, "privilege_compare_image");
    const std::string notice = core::field::text(shell::Global::imageTextData, "payment_prefer_text");
    // Used in two places, alone when there is no usable address and as the picture's placeholder,
    // and therefore copied below, not moved.
    auto broken = container({.height = 160, .fill = look.card, .radius = Corners::all(12), .align = Align::center},
                            icon("image_off", 40, look.mutedGrey))
                      .withKey("compare_broken");
    std::vector<ImageSource> sources;
    // Only an absolute web address becomes a source; an empty text, a relative path or a number in
    // the field leaves the list empty and the broken icon in its place.
    if (picture.starts_with("http://") || picture.starts_with("https://")) sources.push_back(ImageSource::url(picture));
    Element shown = sources.empty()
                        ? broken
                        : image(sources, {.fit = Fit::contain, .radius = Corners::all(12),
                                          .brightness = look.dark ? std::optional<double>(0.7) : std::nullopt,
                                          .placeholder = broken})
                              .withKey("compare_picture");
    Elements items{padding(Insets::all(12), std::move(shown))};
    // An empty notice adds no item, so no empty box is drawn.
    if (!notice.empty()) items.push_back(padding(Insets::symmetric(12, 0), shell::StaticWidget::informationTextBox(notice, ctx.runtime())));
    auto bar = shell::appBar(look, {.title = "VIP特权对比", .onBack = [ctx] { shell::RouteNavigator::back(ctx.navigator()); }});
    return shell::pageScaffold(look, std::move(bar), list(std::move(items), {.scrollbar = true}), "product_compare");
  });
}

}  // namespace zvk::screens::product
