#include "screens/node/shared/filter_pieces.h"

#include "shell/widgets/static_widget.h"

namespace zvk::screens {

using namespace ui;

Element buildUnselectedFilterPrefix(Element element) {
  // The page draws "greyscale" with CSS grayscale(1), which weighs the
  // channels by exactly these luminance factors.
  return opacity(0.9, std::move(element)).set("greyscale", true);
}

Element filterCountryFlag(const std::string& imageUrl) {
  const Json node{{"image_url", imageUrl}};
  auto flag = shell::StaticWidget::getNodeFlagIcon(&node, 16);
  Element inner = flag ? std::move(*flag) : sizedBox(16, 16);
  return container({.width = 16, .height = 16, .radius = Corners::all(3), .clip = true}, std::move(inner));
}

}  // namespace zvk::screens
