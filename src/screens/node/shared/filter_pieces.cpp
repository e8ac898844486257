/*
 * Builds the shared parts of the node filter sheets and turns traffic-rate labels into numbers.
 * filterChip fades itself and its prefix when unselected, while the rate order and the rate colour
 * both go through parseRateValue and so agree on what a label is worth. Nothing here keeps state:
 * the selection and the tap handler come from the caller.
 */
#include "screens/node/shared/filter_pieces.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/util/text.h"
#include "shell/node_labels.h"
#include "shell/widgets/css.h"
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
  // When there is no icon for the address, an empty box of the same size keeps the chip's layout
  // unchanged.
  auto flag = shell::StaticWidget::getNodeFlagIcon(&node, 16);
  Element inner = flag ? std::move(*flag) : sizedBox(16, 16);
  return container({.width = 16, .height = 16, .radius = Corners::all(shell::corner::flagSmall), .clip = true}, std::move(inner));
}

Element filterSectionTitle(const shell::Look& look, const std::string& title) {
  return text(title, {.size = 13, .weight = 600, .color = look.mutedGrey});
}

Element filterChip(const shell::Look& look, Color color, const std::string& label, std::function<void()> onTap,
                   bool selected, std::optional<Element> prefix, const std::string& key) {
  std::optional<Element> shownPrefix;
  if (prefix) {
    shownPrefix = selected ? std::move(*prefix) : buildUnselectedFilterPrefix(std::move(*prefix));
    // The gap travels with the prefix, so a chip without one has no blank space before its label.
    shownPrefix = row({std::move(*shownPrefix), gap(6)}, {.shrinkWrap = true});
  }
  Element pill = chip(label, std::move(onTap),
                      {.color = color,
                       .selected = selected,
                       .idleFill = look.chipIdleFill,
                       .idleBorder = look.chipIdleBorder,
                       .idleText = look.chipIdleText,
                       .prefix = std::move(shownPrefix)})
                     .withKey(key);
  // An unselected prefix is faded twice, 0.9 on its own and 0.5 with the whole pill, which leaves
  // it at 0.45.
  return selected ? std::move(pill) : opacity(0.5, std::move(pill));
}

std::string filterCountryLabel(const std::string& option, const std::map<std::string, std::string>& names) {
  if (auto it = names.find(option); it != names.end()) return it->second;
  return shell::isLocalFlagCode(option) ? core::text::toUpper(option) : "地区";
}

std::string displayRateLabel(const std::string& label) { return label == "无倍率" ? "0x" : label; }

// "1.5x" loses its x and reads as 1.5; "无倍率" becomes "0x", then "0". The whole rest must be a
// number: "2x beta" leaves "2 beta", where strtod stops early, so the result is 0.
double parseRateValue(const std::string& label) {
  if (label.empty()) return 0;
  std::string t = displayRateLabel(label);
  t.erase(std::remove(t.begin(), t.end(), 'x'), t.end());
  t = core::text::trim(t);
  if (t.empty()) return 0;
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  // "nan" and "inf" parse too; they would break the sort's order.
  return end && *end == '\0' && std::isfinite(v) ? v : 0;
}

// Different labels of equal value, such as "0x" and an unreadable one, count as equivalent; a
// std::set ordered by this would keep just one of them.
bool compareRateLabel(const std::string& a, const std::string& b) { return parseRateValue(a) < parseRateValue(b); }

// The upper bounds are inclusive: "1x" is still sky, "1.5x" and "2x" take the accent, "3x"
// rateHigh and "3.5x" alert. An unreadable label has the value 0 and so the success colour.
Color rateFilterColor(const std::string& label) {
  const double v = parseRateValue(label);
  if (v <= 0) return shell::brand::success;
  if (v <= 1) return shell::tone::sky;
  if (v <= 2) return shell::brand::accent;
  if (v <= 3) return shell::tone::rateHigh;
  return shell::brand::alert;
}

}  // namespace zvk::screens
